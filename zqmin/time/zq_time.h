// zq_time: the program's one notion of a moment, the time of day as seconds
// and microseconds since the epoch. Rates, time-outs and intervals are
// differences of two values in milliseconds (milli_diff).
#pragma once

#include <cstdint>

class zq_time {
public:
    // Now.
    zq_time();
    // An explicit value; microseconds is expected in 0..999999.
    zq_time(int32_t seconds, int32_t microseconds) : seconds(seconds), microseconds(microseconds) {}

    // Sets the value to the current time of day.
    void now();
    // Moves the value by ms milliseconds (back for a negative count).
    void add_ms(int ms);
    // Makes the value the duration ms, both fields truncated toward zero
    // (-2500 gives -2 s and -500000 us).
    void set_ms(int ms);

    bool operator>(const zq_time& other) const;
    bool operator>=(const zq_time& other) const;
    bool operator<(const zq_time& other) const;
    bool operator<=(const zq_time& other) const;

    int32_t seconds;
    int32_t microseconds;
};

// a - b in milliseconds, the microseconds' fraction cut toward zero; positive
// when a is later. Computed in 64 bits and narrowed to 32 (values more than
// about 24 days apart leave the range).
int milli_diff(const zq_time& a, const zq_time& b);
// The same in 64 bits: for spans that may pass 24.8 days, such as the time
// since the program started.
int64_t milli_diff64(const zq_time& a, const zq_time& b);

// Suspend the calling thread; a signal that interrupts the sleep does not
// shorten it. Counts of 0 or below return at once.
void zq_sleep(int seconds);
void zq_milli_sleep(int ms);

// The processor's time-stamp counter.
uint64_t zq_get_cycle_count();
// The counter's rate, measured by a one-second busy wait on the first call.
int zq_get_cycles_per_second();
