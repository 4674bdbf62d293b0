#include "zqmin/threads/linux/zq_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(zq_semaphore, SignalsGivenBeforeAnyWaitAreKeptOneEach) {
    zq_semaphore s;
    s.signal();
    s.signal();
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(20));  // nothing left: a third wait would block
}

TEST(zq_semaphore, TimedWaitWithNothingPendingFailsAndTakesNothingLater) {
    zq_semaphore s;
    EXPECT_FALSE(s.wait(1));
    EXPECT_FALSE(s.wait(1));
    // The failed waits left no trace: one signal serves exactly one wait.
    s.signal();
    EXPECT_TRUE(s.wait(1000));
    EXPECT_FALSE(s.wait(1));
}

TEST(zq_semaphore, SignalWakesTheWaitingThreadAndKeepsNothing) {
    zq_semaphore s;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = s.wait(0); });
    // Whether or not the waiter is inside wait yet, the one signal is
    // consumed by it and none is left over.
    s.signal();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(s.wait(20));
}

struct DeadlineCase {
    long now_seconds, now_microseconds;
    int ms;
    long want_seconds, want_nanoseconds;
};

TEST(zq_semaphore, DeadlineKeepsItsSubSecondPartBelowOneSecond) {
    const DeadlineCase cases[] = {
        {100, 600000, 1500, 102, 100000000}, {100, 600000, 400, 101, 0},
        {100, 0, 999, 100, 999000000},       {100, 999999, 1, 101, 0},
        {100, 999999, 0, 100, 999000000},    {100, 123456, 60000, 160, 123000000},
        {100, 600000, -700, 99, 900000000},  {100, 0, -1, 99, 999000000},
    };
    for (const DeadlineCase& c : cases) {
        timeval now{c.now_seconds, c.now_microseconds};
        timespec d = zq_semaphore::deadline(now, c.ms);
        EXPECT_EQ(d.tv_sec, c.want_seconds) << c.now_microseconds << " + " << c.ms;
        EXPECT_EQ(d.tv_nsec, c.want_nanoseconds) << c.now_microseconds << " + " << c.ms;
    }
}

// Runs producers and consumers against one semaphore. Consumers retry their
// waits until every signal has been taken; a signal lost at a deadline would
// leave them short, one consumed twice would overshoot.
void stress(int wait_ms) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    constexpr int kSignalsEach = 2000;
    constexpr int kTotal = kProducers * kSignalsEach;
    zq_semaphore s;
    std::atomic<int> consumed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kConsumers; i++) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                if (s.wait(wait_ms))
                    consumed.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < kProducers; i++) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kSignalsEach; n++) {
                s.signal();
                if ((n + i) % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (int i = kConsumers; i < kConsumers + kProducers; i++)
        threads[i].join();
    // Generous: only a lost signal keeps this from ending quickly.
    for (int i = 0; i < 30000 && consumed.load() < kTotal; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(consumed.load(), kTotal);
    stop = true;
    // Release consumers that wait for ever; each extra signal is consumed.
    for (int i = 0; i < kConsumers; i++)
        s.signal();
    for (int i = 0; i < kConsumers; i++)
        threads[i].join();
    EXPECT_LE(consumed.load(), kTotal + kConsumers);
    EXPECT_GE(consumed.load(), kTotal);
}

TEST(zq_semaphore, StressWithDeadlinesRunningOutLosesNoSignal) {
    stress(1);
}

TEST(zq_semaphore, StressWithUnlimitedWaitsConsumesEachSignalOnce) {
    stress(0);
}

TEST(zq_semaphore, ExactCountsUnderManyShortWaits) {
    // Many waiters time out around the moment signals arrive; afterwards
    // exactly the signals not consumed remain.
    zq_semaphore s;
    std::atomic<int> consumed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; i++) {
        waiters.emplace_back([&] {
            for (int n = 0; n < 200; n++) {
                if (s.wait(1))
                    consumed.fetch_add(1);
            }
        });
    }
    for (int n = 0; n < 500; n++) {
        s.signal();
        if (n % 16 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (std::thread& t : waiters)
        t.join();
    int left = 0;
    while (s.wait(1))
        left++;
    EXPECT_EQ(consumed.load() + left, 500);
}

}  // namespace

namespace {

// The owner of a semaphore may destroy it as soon as its wait returns, while
// the signalling thread is still inside signal.
TEST(zq_semaphore, MayBeDestroyedAsSoonAsTheWaitReturns) {
    for (int i = 0; i < 200; i++) {
        auto s = std::make_unique<zq_semaphore>();
        std::thread signaller([raw = s.get()] { raw->signal(); });
        // Either the signal is handed over or kept as pending: both are
        // consumed here.
        EXPECT_TRUE(s->wait(0));
        s.reset();
        signaller.join();
    }
}

}  // namespace
