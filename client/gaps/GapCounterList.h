// GapCounterList: a download's counted picture of its whole file, a list of
// GapCounters sorted by start that, once init has run, covers [0, size)
// without holes or overlaps. Neighbours with equal counts are joined after
// every change, so the list stays as short as the picture allows.
//
// Locking: the list (an LLsafe) has its own mutex, taken by addRange, clear,
// copyTo, print and the availability. Every other user runs under its
// download's lock; the availability is read from the console and the remote
// controller's threads and relies on the list's lock alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/containers/LLsafe.h"

class Gap;
class GapCounter;

class GapCounterList {
public:
    // Empty, size 0 until init: every change is then cut to nothing.
    GapCounterList() = default;
    // Deletes every counter.
    // Nothing else can hold the lock of a list being destroyed.
    virtual ~GapCounterList() ZQ_NO_THREAD_SAFETY_ANALYSIS;
    GapCounterList(const GapCounterList&) = delete;
    GapCounterList& operator=(const GapCounterList&) = delete;

    // Locked. Appends one counter (0, size, 0) and records size. The list is
    // not emptied first.
    void init(int32_t size);
    // Locked. Deletes every counter; the size stays.
    void clear();
    // Locked. Appends a copy of every counter to other, through other's
    // locked append. Copying a list into itself changes nothing.
    void copyTo(GapCounterList* other);

    // Locked. Applies delta to [start, end): the end is first cut to the
    // size; a start beyond the end, or an end of 0, changes nothing. The
    // deltas: +1 / -1 one source more or less, +1000 / -1000 requested or no
    // longer, +2000 / -2000 present or no longer. Source counts stay within
    // 0..998 (1000..1998 while requested); taking the have-mark from a range
    // sets it to 0, present or not.
    void addRange(int32_t start, int32_t end, int32_t delta);
    void incrementGap(const Gap& gap);
    void decrementGap(const Gap& gap);
    void markRequested(int32_t start, int32_t end) { addRange(start, end, 1000); }
    void unmarkRequested(int32_t start, int32_t end) { addRange(start, end, -1000); }
    void markHave(int32_t start, int32_t end) { addRange(start, end, 2000); }
    void unmarkHave(int32_t start, int32_t end) { addRange(start, end, -2000); }

    // Locked. Prints "#   (start- end)   count", then "(%d) (%d-%d) %d" per
    // counter (1-based position, start, end, count), through the output
    // sink's line operation.
    void print();

    // Locked. (size - total length of the counters whose count is 0) / size:
    // the share of the file that some source offers or that is requested or
    // present, the download's "Available" figure. 0 before init.
    float availability();

    int32_t getSize() const { return size; }
    // The counters (GapCounter pointers) in position order. A caller that
    // walks them holds the list's lock, or its download's lock when every
    // change goes through that download.
    LLsafe* getList() { return &counters; }

private:
    // These three run with the list's lock held.
    // One step of addRange; false when the change is done.
    bool step(int32_t* start, int32_t end, int32_t delta) ZQ_REQUIRES(counters.capability());
    // Joins every counter with a successor of equal count that it touches.
    void join() ZQ_REQUIRES(counters.capability());
    void clearUnlocked() ZQ_REQUIRES(counters.capability());

protected:
    // The list owns its counters.
    LLsafe counters;
    // The file size; atomic because addRange reads it before it takes the
    // lock while the availability reads it from other threads.
    std::atomic<int32_t> size{0};
};
