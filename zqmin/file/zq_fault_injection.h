// A test-only seam in the file layer: makes the k-th write, fsync or rename
// from now fail with EIO, so that tests prove a failed save leaves the old
// file intact. Nothing in the program arms it.
#pragma once

enum class zq_fault_op { write, fsync, rename };

// The k-th (1-based) call of op from now fails; k <= 0 disarms op.
void zq_fail_nth(zq_fault_op op, int k);
// Disarms every fault.
void zq_clear_faults();
// Counts one call of op; true when this call must fail (errno is set to EIO).
bool zq_fault_due(zq_fault_op op);
