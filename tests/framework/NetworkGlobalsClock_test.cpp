// Milliseconds since the program started count past 2^31 and 2^32: a
// client's clock after 25 and 50 days.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/NetworkGlobals.h"

namespace {

// Moves the shared start time into the past instead of waiting, then checks 64-bit differences
// between two fixed times.
TEST(ProgramClock, CountsPastThirtyOneAndThirtyTwoBits) {
    const zq_time saved = programStartTime;
    for (int64_t days : {25, 50, 400}) {
        programStartTime.now();
        // Seconds still fit 32 bits: 400 days is 34,560,000, though 34,560,000,000 in
        // milliseconds.
        programStartTime.seconds -= int32_t(days * 86400);
        const int64_t ms = msSinceStart();
        EXPECT_GE(ms, days * 86400 * 1000) << days;
        EXPECT_LT(ms, days * 86400 * 1000 + 60000) << days;
    }
    programStartTime = saved;
}

TEST(ProgramClock, SixtyFourBitDifferencesKeepLongSpans) {
    const zq_time start(1000, 250000);
    const zq_time later(1000 + 25 * 86400, 750000);
    // The microseconds add 750000 - 250000, or 500 ms; swapping the arguments only flips the sign.
    EXPECT_EQ(milli_diff64(later, start), int64_t(25) * 86400 * 1000 + 500);
    EXPECT_EQ(milli_diff64(start, later), -(int64_t(25) * 86400 * 1000 + 500));
}

}  // namespace
