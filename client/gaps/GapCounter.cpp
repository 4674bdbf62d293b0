#include "client/gaps/GapCounter.h"

#include "framework/UIInterface.h"

GapCounter::GapCounter(int32_t start, int32_t end, int32_t count)
    : start(start), end(end), count(count) {
    if (end < start || count < 0) {
        globalUI->print("Bad GapCounter");
    }
}

void GapCounter::add(int32_t delta) {
    // A range is requested only once.
    if (delta == requested && count >= requested) {
        return;
    }
    // A present range ignores every change but the have-mark's removal, and
    // the have-mark always makes a range present.
    if (count == present || delta == present) {
        count = delta == -present ? 0 : present;
        return;
    }
    const int32_t band = count >= requested ? requested : 0;
    if (delta > -requested && delta < requested) {
        // A change in the number of sources stays within the band: past 998
        // sources an unrequested range would read as requested (and never be
        // picked), and a requested one as present (and never be written).
        int32_t n = count - band + delta;
        if (n < 0) {
            n = 0;
        } else if (n > maxSources) {
            n = maxSources;
        }
        count = band + n;
        return;
    }
    int64_t result = static_cast<int64_t>(count) + delta;
    if (result < 0) {
        result = 0;
    } else if (result > requested + maxSources) {
        result = requested + maxSources;
    }
    count = static_cast<int32_t>(result);
}
