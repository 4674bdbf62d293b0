#include "framework/containers/RefCounter.h"

RefCounter::~RefCounter() = default;

void RefCounter::addRef() {
    count_.fetch_add(1, std::memory_order_relaxed);
}

void RefCounter::release() {
    // acq_rel: the thread that deletes the object sees every write that the
    // other owners made before they gave their references back.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
        delete this;
    }
}
