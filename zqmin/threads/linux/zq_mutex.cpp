/*
 * Forwards each zq_mutex operation to its pthread call and drops the returned status.
 */
#include "zqmin/threads/linux/zq_mutex.h"

zq_mutex::zq_mutex() {
    pthread_mutex_init(&mutex, nullptr);
}

zq_mutex::~zq_mutex() {
    pthread_mutex_destroy(&mutex);
}

void zq_mutex::lock() {
    pthread_mutex_lock(&mutex);
}

void zq_mutex::unlock() {
    pthread_mutex_unlock(&mutex);
}
