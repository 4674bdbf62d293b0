#include "zqmin/threads/linux/zq_semaphore.h"

#include <cerrno>
#include <cstdint>

zq_semaphore::zq_semaphore() : waiting(0), pending(0), handed(0) {
    pthread_cond_init(&condition, nullptr);
    pthread_mutex_init(&mutex, nullptr);
}

zq_semaphore::~zq_semaphore() {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

timespec zq_semaphore::deadline(const timeval& now, int ms) {
    int64_t seconds = static_cast<int64_t>(now.tv_sec) + ms / 1000;
    int64_t millis = ms % 1000 + now.tv_usec / 1000;
    // Brings the sub-second part into [0, 1000) for any ms, negative included,
    // so that the condition wait never sees an invalid time.
    seconds += millis / 1000;
    millis %= 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    timespec t;
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(millis * 1000000);
    return t;
}

bool zq_semaphore::wait(int ms) {
    pthread_mutex_lock(&mutex);
    if (pending > 0) {
        pending -= 1;
        pthread_mutex_unlock(&mutex);
        return true;
    }
    waiting += 1;
    timespec until{};
    if (ms != 0) {
        timeval now;
        gettimeofday(&now, nullptr);
        until = deadline(now, ms);
    }
    // A wake-up counts only when a signal was handed over: the condition may
    // return spuriously, and a signal may arrive just as the time runs out.
    while (handed == 0) {
        if (ms == 0) {
            pthread_cond_wait(&condition, &mutex);
        } else if (pthread_cond_timedwait(&condition, &mutex, &until) == ETIMEDOUT && handed == 0) {
            waiting -= 1;
            pthread_mutex_unlock(&mutex);
            return false;
        }
    }
    // The signaller already took this waiter out of waiting.
    handed -= 1;
    pthread_mutex_unlock(&mutex);
    return true;
}

void zq_semaphore::signal() {
    pthread_mutex_lock(&mutex);
    if (waiting > 0) {
        waiting -= 1;
        handed += 1;
        // Signalled before the mutex is released: the woken waiter cannot
        // return (and its owner destroy the semaphore) while this call still
        // touches the condition.
        pthread_cond_signal(&condition);
        pthread_mutex_unlock(&mutex);
        return;
    }
    pending += 1;
    pthread_mutex_unlock(&mutex);
}
