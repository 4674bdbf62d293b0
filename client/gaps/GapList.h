// GapList: the byte ranges of a file that are still missing. Every partial
// file is one: it starts as a single gap over the whole file, each range
// written by a peer is filled, a part that fails its check is put back as a
// gap, and the download is complete when no gap is left.
//
// The list owns its gaps and keeps them in insertion order (not sorted by
// offset); new gaps go to the end. While every change goes through addGap,
// fill and invert, gaps neither overlap nor touch one another; append and
// fromBytes take the gaps they are handed as they are.
//
// Stored form (little-endian): u16 count, then count pairs of u32 start and
// u32 end in list order.
//
// Locking: the list's own mutex is taken for the whole of every operation
// marked "locked" below. It is not recursive, so a caller that holds it (see
// lock/unlock) uses only the unlocked operations. The upload side asks
// overlaps from the socket-loop thread while the download changes the gaps,
// which is why the reading operations lock too.
#pragma once

#include <cstdint>

#include "framework/containers/LL.h"
#include "zqmin/threads/zq_mutex.h"

class Gap;
class zq_file;

class GapList {
public:
    // The largest count the stored form can hold: its count has 16 bits.
    static constexpr int maxStoredGaps = 65535;

    GapList() = default;
    // Deletes every gap.
    virtual ~GapList();
    GapList(const GapList&) = delete;
    GapList& operator=(const GapList&) = delete;

    // Not locked. Appends gap (the list takes it) at the end, without merging.
    // For the first gap of a new partial file and the gaps of a resumed one.
    void append(Gap* gap);
    // Locked. Marks [start, end) missing: the result is one gap covering the
    // range and every gap that overlaps or touches it, kept at the place of
    // the first of them in list order.
    void addGap(int32_t start, int32_t end) ZQ_EXCLUDES(mutex);
    // Locked. Removes [start, end) from the gaps. A gap that the range cuts
    // in two keeps its first piece in place; the second is appended.
    void fill(int32_t start, int32_t end) ZQ_EXCLUDES(mutex);
    // The same for a caller that holds the lock.
    void fillUnlocked(int32_t start, int32_t end) ZQ_REQUIRES(mutex);
    // Locked. True when some gap shares a byte with [start, end), or lies
    // inside it. Touching is not overlapping.
    bool overlaps(int32_t start, int32_t end) ZQ_EXCLUDES(mutex);
    // Locked. The first gap in list order that holds the range's first byte
    // or its last gives out = the part of the range inside that gap; with no
    // such gap out is left as it was. A gap lying wholly inside the range,
    // touching neither end, is not found.
    void firstOverlap(int32_t start, int32_t end, Gap* out) ZQ_EXCLUDES(mutex);
    // Locked. True when no gap is left.
    bool isEmpty() ZQ_EXCLUDES(mutex);
    // Locked. Deletes every gap.
    void clear() ZQ_EXCLUDES(mutex);
    // Locks this list only: appends a copy of every gap to dest, in order,
    // without merging.
    void copyTo(GapList* dest) ZQ_EXCLUDES(mutex);
    // Locks this list, then src: this list's gaps are replaced by copies of
    // src's. Copying a list onto itself changes nothing.
    void copyFrom(GapList* src) ZQ_EXCLUDES(mutex);
    // Locked. The gaps become the ranges of [0, size) that were not missing.
    void invert(int32_t size) ZQ_EXCLUDES(mutex);
    // Locked. Prints "\n#   (start- end)", then "(%d) (%d-%d)" per gap with
    // its 1-based position, through the output sink's line operation.
    void print() ZQ_EXCLUDES(mutex);
    // Not locked: the gaps, for a caller that walks them itself (holding the
    // lock when other threads may change them). Values are Gap pointers.
    LL* getList() { return &gaps; }

    // Locked. Writes the stored form. False, with nothing written, when the
    // list holds more gaps than the form can count; false too when the
    // stream takes fewer bytes than it is given.
    bool toBytes(zq_file* file) ZQ_EXCLUDES(mutex);
    // Locked. Deletes every gap, then appends the stored gaps in their order,
    // without merging. A stream that ends before the count's pairs, or a pair
    // that is not a range of the file (start negative or not below end), stops
    // the read: the gaps read before stay and the answer is false.
    bool fromBytes(zq_file* file) ZQ_EXCLUDES(mutex);
    // Locked. The size of the stored form: 8 x count + 2.
    int byteSize() ZQ_EXCLUDES(mutex);

    // For a caller that runs several operations as one, using the unlocked
    // ones inside.
    void lock() ZQ_ACQUIRE(mutex) { mutex.lock(); }
    void unlock() ZQ_RELEASE(mutex) { mutex.unlock(); }

private:
    void clearUnlocked() ZQ_REQUIRES(mutex);

    // Guards gaps (which the annotations cannot follow into LL). Taken under
    // the owning download's lock, or without it by an upload's read; under it
    // copyFrom locks the source list, and print the user interface.
    zq_mutex mutex;
    LL gaps;
};
