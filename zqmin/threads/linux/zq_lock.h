// zq_lock: holds a zq_mutex for the length of a block.
#pragma once

#include "zqmin/threads/linux/zq_mutex.h"

class ZQ_SCOPED_CAPABILITY zq_lock {
public:
    // Locks m and keeps it until the guard goes away.
    explicit zq_lock(zq_mutex* m) ZQ_ACQUIRE(m) : held(m) { held->lock(); }
    ~zq_lock() ZQ_RELEASE() { held->unlock(); }
    zq_lock(const zq_lock&) = delete;
    zq_lock& operator=(const zq_lock&) = delete;

private:
    zq_mutex* held;
};
