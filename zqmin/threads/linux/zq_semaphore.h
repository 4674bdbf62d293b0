// zq_semaphore: a counting semaphore with a timed wait. Each signal is
// consumed by exactly one wait: it is handed to a waiting thread when there
// is one and kept for a later wait otherwise.
#pragma once

#include <pthread.h>
#include <sys/time.h>
#include <time.h>

class zq_semaphore {
public:
    zq_semaphore();
    ~zq_semaphore();
    zq_semaphore(const zq_semaphore&) = delete;
    zq_semaphore& operator=(const zq_semaphore&) = delete;

    // Consumes one signal, waiting for ever when ms is 0 and at most ms
    // milliseconds otherwise. True only when a signal was consumed, including
    // one handed over just as the time ran out.
    bool wait(int ms);
    void signal();

    // The deadline of a wait of ms milliseconds begun at now (time of day),
    // its sub-second part always in [0, 1 s).
    static timespec deadline(const timeval& now, int ms);

private:
    pthread_cond_t condition;
    // Guards the three counts below. A leaf: nothing else is locked while it
    // is held.
    pthread_mutex_t mutex;
    // Threads inside wait that have not been handed a signal.
    int waiting;
    // Signals given while nobody was waiting, kept for later waits.
    int pending;
    // Signals handed to waiters and not yet taken by one. Kept apart from
    // the condition so that a spurious wake-up takes nothing and a waiter
    // whose time runs out still finds a signal handed to it.
    int handed;
};
