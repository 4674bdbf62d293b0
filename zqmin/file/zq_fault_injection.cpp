/*
 * Keeps one countdown per operation: zq_fail_nth sets it, and zq_fault_due takes one off per call
 * and reports the fault on the step from 1 to 0, which also disarms it.
 */
#include "zqmin/file/zq_fault_injection.h"

#include <atomic>
#include <cerrno>

namespace {

// Calls left until the armed call of each operation; 0 means disarmed.
std::atomic<int> remaining[3];

std::atomic<int>& slot(zq_fault_op op) {
    return remaining[static_cast<int>(op)];
}

}  // namespace

void zq_fail_nth(zq_fault_op op, int k) {
    slot(op).store(k > 0 ? k : 0);
}

void zq_clear_faults() {
    for (auto& r : remaining)
        r.store(0);
}

bool zq_fault_due(zq_fault_op op) {
    std::atomic<int>& r = slot(op);
    int left = r.load();
    while (left > 0) {
        // A failed exchange reloads left, so two threads cannot take the same step.
        if (r.compare_exchange_weak(left, left - 1)) {
            if (left == 1) {
                errno = EIO;
                return true;
            }
            return false;
        }
    }
    return false;
}
