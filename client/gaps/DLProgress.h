// DLProgress: a download's counted ranges (see GapCounterList) plus one
// part record per 9,728,000-byte part that still had a gap when the progress
// was built, in picking order: rarest first, parts of equal rarity in random
// order. It chooses the next range to ask of a source: inside the rarest part
// that the source offers, neither requested nor present, at most one block of
// the pSize setting.
//
// A part record is a GapCounter (part start, part start + 9,728,000, number
// of sources that offer the part); its end is not cut to the file size.
//
// Locking: everything here runs under the owning download's lock; the
// counters take their own lock as GapCounterList says, and the part records
// have none.
#pragma once

#include <cstdint>
#include <vector>

#include "client/files/FileMeta.h"
#include "client/gaps/GapCounterList.h"
#include "client/partial/PartialFile.h"
#include "framework/containers/LL.h"

class BoolArray;
class GapList;

class DLProgress : public GapCounterList {
public:
    DLProgress() = default;
    // Deletes the part records (the counters go with the base).
    ~DLProgress() override;

    // Rebuilds the counters and the part records from a partial file: its
    // missing ranges and the size of its record. Run once per download.
    void init(PartialFile* file) {
        FileMeta* record = file->getFileMeta();
        init(file, record != nullptr ? record->getSize() : 0);
    }
    // The same from missing ranges and a file size.
    void init(GapList* missing, int32_t fileSize);

    // Counts a source's part map in or out: each part whose bit is set gains
    // or loses one source over its range, and its record, if it has one, one
    // in its count; the records are then sorted again. A null map does
    // nothing; bits of parts that begin beyond the file size change nothing.
    void addSource(const BoolArray* bitmap);
    void removeSource(const BoolArray* bitmap);

    // Chooses the next range for a source with this part map, marks it
    // requested and gives it in start and end. False, with nothing marked,
    // when no part the map offers has a free range.
    bool pickRange(const BoolArray* bitmap, int32_t* start, int32_t* end);
    // The first free range (neither requested nor present) inside [start, end)
    // in position order, cut to its first pSize bytes; false when there is none.
    bool findFreeRange(int32_t start, int32_t end, int32_t* outStart, int32_t* outEnd);

    // Part i of the file failed its check after its have-mark was taken
    // back: the sources that offer it (their part maps, nulls skipped) are
    // counted in over its range again, and it gets a part record (of their
    // count) if it had none, so it is picked again.
    void partMissingAgain(int part, const std::vector<const BoolArray*>& maps);

    // The part records (GapCounter pointers) in picking order.
    LL* getPartRecords() { return &partRecords; }

private:
    void countSource(const BoolArray* bitmap, int32_t delta);
    void clearPartRecords();

    LL partRecords;
};
