// Gap: one missing byte range [start, end) of a file. Offsets are signed
// 32-bit, as every size and position in the client's formats.
#pragma once

#include <cstdint>

class Gap {
public:
    // Takes the range as given, without checking that start < end.
    Gap(int32_t start, int32_t end) : start(start), end(end) {}

    bool operator==(const Gap& other) const { return start == other.start && end == other.end; }

    // Offset of the first missing byte.
    int32_t start;
    // Offset one past the last missing byte.
    int32_t end;
};
