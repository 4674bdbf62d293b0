// zq_mutex: the program's mutual-exclusion lock, a POSIX mutex with default
// attributes. It is not recursive: a thread that locks it twice without
// unlocking waits for ever. Usually embedded by value in what it protects.
#pragma once

#include <pthread.h>

#include "zqmin/threads/linux/zq_thread_annotations.h"

class ZQ_CAPABILITY("mutex") zq_mutex {
public:
    zq_mutex();
    ~zq_mutex();
    zq_mutex(const zq_mutex&) = delete;
    zq_mutex& operator=(const zq_mutex&) = delete;

    void lock() ZQ_ACQUIRE();
    // Only the thread that locked it may unlock it.
    void unlock() ZQ_RELEASE();

private:
    pthread_mutex_t mutex;
};
