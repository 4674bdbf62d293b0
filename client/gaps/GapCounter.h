// GapCounter: one counted byte range [start, end) of a download's file. The
// count says what the client knows of the range:
//   0 to 998      the number of known sources that offer it;
//   1000 + n      requested from a source, n sources offer it (n up to 998);
//   2000          present in the file.
// 999 and 1999 never stay, and only a have-mark makes a range present.
#pragma once

#include <cstdint>

class GapCounter {
public:
    static constexpr int32_t requested = 1000;
    static constexpr int32_t present = 2000;
    // The most sources a count can hold within its band.
    static constexpr int32_t maxSources = 998;

    // Stores the values as given; a reversed range or a negative count
    // prints "Bad GapCounter" (no line end) through the output sink first.
    GapCounter(int32_t start, int32_t end, int32_t count);

    // Applies one change (see GapCounterList::addRange for the deltas).
    void add(int32_t delta);

    bool operator==(const GapCounter& other) const {
        return start == other.start && end == other.end && count == other.count;
    }

    int32_t start;
    int32_t end;
    int32_t count;
};
