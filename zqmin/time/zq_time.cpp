#include "zqmin/time/zq_time.h"

#include <sys/time.h>
#include <time.h>
#include <x86intrin.h>

#include <atomic>
#include <cerrno>

namespace {

// Seconds are kept in 32 bits; arithmetic near the end of that range wraps
// instead of overflowing.
int32_t wrap32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Sleeps for the whole interval: a signal handler (the socket layer's SIGALRM
// is installed without restart) interrupts nanosleep, which then reports
// what is left.
void sleep_for(timespec left) {
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Measured once; 0 means not yet.
std::atomic<int> cycles_per_second{0};

}  // namespace

zq_time::zq_time() {
    now();
}

void zq_time::now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    seconds = wrap32(tv.tv_sec);
    microseconds = static_cast<int32_t>(tv.tv_usec);
}

void zq_time::add_ms(int ms) {
    int64_t s = static_cast<int64_t>(seconds) + ms / 1000;
    int32_t us = microseconds + (ms % 1000) * 1000;
    if (us >= 1000000) {
        s += 1;
        us -= 1000000;
    } else if (us < 0) {
        s -= 1;
        us += 1000000;
    }
    seconds = wrap32(s);
    microseconds = us;
}

void zq_time::set_ms(int ms) {
    seconds = ms / 1000;
    microseconds = (ms % 1000) * 1000;
}

bool zq_time::operator>(const zq_time& other) const {
    return seconds > other.seconds ||
           (seconds == other.seconds && microseconds > other.microseconds);
}

bool zq_time::operator>=(const zq_time& other) const {
    return !(*this < other);
}

bool zq_time::operator<(const zq_time& other) const {
    return seconds < other.seconds ||
           (seconds == other.seconds && microseconds < other.microseconds);
}

bool zq_time::operator<=(const zq_time& other) const {
    return !(*this > other);
}

int64_t milli_diff64(const zq_time& a, const zq_time& b) {
    return (static_cast<int64_t>(a.seconds) - b.seconds) * 1000 +
           (static_cast<int64_t>(a.microseconds) - b.microseconds) / 1000;
}

int milli_diff(const zq_time& a, const zq_time& b) {
    return wrap32(milli_diff64(a, b));
}

void zq_sleep(int seconds) {
    if (seconds <= 0)
        return;
    sleep_for(timespec{seconds, 0});
}

void zq_milli_sleep(int ms) {
    if (ms <= 0)
        return;
    sleep_for(timespec{ms / 1000, static_cast<long>(ms % 1000) * 1000000L});
}

uint64_t zq_get_cycle_count() {
    return __rdtsc();
}

int zq_get_cycles_per_second() {
    int known = cycles_per_second.load();
    if (known != 0)
        return known;
    uint64_t first = zq_get_cycle_count();
    zq_time start;
    zq_time t;
    while (milli_diff(t, start) < 1000)
        t.now();
    uint64_t last = zq_get_cycle_count();
    // The counter's low words: the rate of one second fits them.
    int rate = static_cast<int>(static_cast<uint32_t>(last) - static_cast<uint32_t>(first));
    cycles_per_second.store(rate);
    return rate;
}
