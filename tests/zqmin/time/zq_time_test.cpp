/*
 * Checks the arithmetic and comparisons of zq_time on worked cases, then the clock, the sleeps and
 * the cycle counter against the running system. Two roundings are pinned down: add_ms borrows from
 * the seconds to keep microseconds from going negative, while set_ms and milli_diff cut toward
 * zero. The sleep tests measure with zq_time and milli_diff, so an error in those shows up there
 * too.
 */
#include "zqmin/time/zq_time.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <climits>
#include <thread>

namespace {

struct AddCase {
    int seconds, microseconds, ms, want_seconds, want_microseconds;
};

TEST(zq_time, AddMsCarriesAndBorrowsAcrossSeconds) {
    // Taking 1 ms from 5 s borrows a second: 4 s and 999000 us. Likewise 0 s - 999 ms is -1 s +
    // 1000 us. The INT_MAX row, 2147483 s and 647 ms, would overflow an int if the milliseconds
    // were first turned into microseconds.
    const AddCase cases[] = {
        {5, 0, 1000, 6, 0},          {5, 999500, 1, 6, 500},
        {5, 0, -1, 4, 999000},       {5, 600000, -2500, 3, 100000},
        {5, 400000, 600, 6, 0},      {5, 0, 0, 5, 0},
        {0, 0, -999, -1, 1000},      {10, 999999, 999, 11, 998999},
        {100, 1, -100999, -1, 1001}, {0, 0, INT_MAX, 2147483, 647000},
    };
    for (const AddCase& c : cases) {
        zq_time t(c.seconds, c.microseconds);
        t.add_ms(c.ms);
        EXPECT_EQ(t.seconds, c.want_seconds)
            << c.seconds << "s " << c.microseconds << "us + " << c.ms;
        EXPECT_EQ(t.microseconds, c.want_microseconds)
            << c.seconds << "s " << c.microseconds << "us + " << c.ms;
    }
}

TEST(zq_time, SetMsTruncatesBothFieldsTowardZero) {
    // Non-zero start values show that set_ms replaces both fields rather than adding to them. For
    // -2500 both results are negative, unlike the borrowed form of add_ms.
    zq_time t(99, 99);
    t.set_ms(2500);
    EXPECT_EQ(t.seconds, 2);
    EXPECT_EQ(t.microseconds, 500000);
    t.set_ms(-2500);
    EXPECT_EQ(t.seconds, -2);
    EXPECT_EQ(t.microseconds, -500000);
    t.set_ms(999);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.microseconds, 999000);
}

TEST(zq_time, ComparisonsUseMicrosecondsWhenSecondsTie) {
    // c has fewer microseconds than b but more seconds, so an order that looked at microseconds
    // first would fail below.
    zq_time a(5, 10), b(5, 20), c(6, 0), a2(5, 10);
    EXPECT_FALSE(a >= b);
    EXPECT_FALSE(b <= a);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a >= a2);
    EXPECT_TRUE(a <= a2);
    EXPECT_FALSE(a < a2);
    EXPECT_FALSE(a > a2);
    EXPECT_TRUE(c > b);  // seconds decide first
    EXPECT_TRUE(zq_time(4, 999999) < zq_time(5, 0));
}

struct DiffCase {
    zq_time a, b;
    int want;
};

TEST(zq_time, MilliDiffCutsTheFractionTowardZero) {
    // The cut applies to the microsecond difference alone, before the seconds are added. In the
    // first row 1000 + (-999999 / 1000) = 1000 - 999 = 1, although the times are one microsecond
    // apart.
    const DiffCase cases[] = {
        {{5, 0}, {4, 999999}, 1},    {{4, 999999}, {5, 0}, -1}, {{10, 0}, {5, 0}, 5000},
        {{5, 999}, {5, 0}, 0},       {{5, 0}, {5, 999}, 0},     {{5, 1000}, {5, 0}, 1},
        {{7, 500000}, {5, 0}, 2500}, {{5, 0}, {5, 0}, 0},
    };
    for (const DiffCase& c : cases)
        EXPECT_EQ(milli_diff(c.a, c.b), c.want) << c.a.seconds << "." << c.a.microseconds << " - "
                                                << c.b.seconds << "." << c.b.microseconds;
}

TEST(zq_time, MilliDiffBeyondTheIntRangeWrapsWithoutOverflow) {
    // 25 days is 2,160,000,000 ms: past INT_MAX, so the narrowed value wraps
    // (defined in C++20; the sanitizer build checks no signed overflow occurs).
    zq_time later(25 * 86400, 0), earlier(0, 0);
    // The wrapped value is -2134967296.
    EXPECT_EQ(milli_diff(later, earlier), static_cast<int>(2160000000LL - 4294967296LL));
    // Extreme second values do not overflow the arithmetic either.
    EXPECT_EQ(milli_diff(zq_time(INT32_MAX, 0), zq_time(INT32_MIN, 0)),
              static_cast<int>(static_cast<uint32_t>(((int64_t)INT32_MAX - INT32_MIN) * 1000)));
}

TEST(zq_time, ConstructorTakesTheTimeOfDay) {
    timeval before;
    gettimeofday(&before, nullptr);
    zq_time t;
    timeval after;
    gettimeofday(&after, nullptr);
    // Two readings of the clock bracket the constructed time. Microseconds get a range check
    // instead, because they start again at 0 when the second changes.
    EXPECT_GE(t.seconds, before.tv_sec);
    EXPECT_LE(t.seconds, after.tv_sec);
    EXPECT_GE(t.microseconds, 0);
    EXPECT_LT(t.microseconds, 1000000);
}

TEST(zq_time, MilliSleepWaitsAtLeastItsTime) {
    zq_time start;
    zq_milli_sleep(30);
    zq_time end;
    // One millisecond of slack allows for the rounding of the measured times.
    EXPECT_GE(milli_diff(end, start), 29);
    zq_milli_sleep(0);
    // A negative time treated as a huge unsigned one would hang the test here.
    zq_milli_sleep(-5);
    zq_sleep(0);
}

// A handler installed without restart interrupts nanosleep; the sleep must
// still last its whole time.
void ignore_signal(int) {}

TEST(zq_time, SleepResumesAfterASignalInterruptsIt) {
    struct sigaction action {};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &old), 0);

    pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        // The signals arrive about 20 ms apart and end near 100 ms, well within the 300 ms sleep.
        // A sleep that gave up on the first one would last about 20 ms.
        for (int i = 0; i < 5; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(sleeper, SIGUSR2);
        }
    });
    zq_time start;
    zq_milli_sleep(300);
    zq_time end;
    // Must come before the old handler is restored: a late SIGUSR2 under the default action would
    // end the process.
    interrupter.join();
    sigaction(SIGUSR2, &old, nullptr);
    EXPECT_GE(milli_diff(end, start), 299);
}

TEST(zq_time, CycleCounterAdvancesAndItsRateIsMeasuredOnce) {
    uint64_t a = zq_get_cycle_count();
    uint64_t b = zq_get_cycle_count();
    // Equal readings are accepted, since the two calls may fall on the same count.
    EXPECT_GE(b, a);
    int rate = zq_get_cycles_per_second();
    EXPECT_NE(rate, 0);
    EXPECT_EQ(zq_get_cycles_per_second(), rate);  // the stored value, no second measurement
}

}  // namespace
