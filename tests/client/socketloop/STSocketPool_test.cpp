// The client's socket loop on a simulated clock over real loopback
// connections: the budgets drawn from the limits and charged with each
// step's traffic, the idle and busy pauses, the rotation of the connection
// list, the pending requests of a quiet cycle, and the capacity estimates.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "client/settings/Preferences.h"
#include "client/socketloop/STSocketPool.h"
#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "tests/client/socketloop/LoopTestSupport.h"
#include "tests/framework/NetTestSupport.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_socket_set.h"
#include "zqmin/zq_error.h"

namespace {

using looptest::drain;
using looptest::Noted;
using nettest::LoopbackPair;

// The loop driven cycle by cycle from the test's thread, on the test's
// clock.
class TestPool : public STSocketPool {
public:
    explicit TestPool(zq_time* now) : STSocketPool([now] { return *now; }) {
        socketSet = getProtocol()->create_socket_set();
    }
    // The connections in list order.
    std::vector<Connection*> order() {
        std::vector<Connection*> out;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&connections, &cursor))
            out.push_back(static_cast<Connection*>(value));
        return out;
    }
};

class STSocketPoolTest : public looptest::LoopFixture<TestPool> {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        now = zq_time(1000000, 0);
        pool = std::make_unique<TestPool>(&now);
    }
    void applyJoined() override { pool->applyPending(); }
};

TEST_F(STSocketPoolTest, BudgetOfACycleFromTheLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float limit;
        int ms;
        int budget;
    };
    const std::vector<Row> rows = {
        {0, 10, kUnlimitedBudget},         // no limit
        {-1, 10, kUnlimitedBudget},        // read as below 0: no limit
        {nan, 10, kUnlimitedBudget},       // not a number: no limit
        {5, 10, 50},                       //
        {5, 0, 0},                         // no time, no bytes
        {0.5f, 61, 30},                    // cut toward zero
        {0.3f, 10, 3},                     //
        {1e9f, 1000, kUnlimitedBudget},    // clamped rather than overflowing
        {500, 1000000, kUnlimitedBudget},  // 5e8
        {5, -10, 0},                       // never negative
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.limit << " x " << row.ms);
        EXPECT_EQ(STSocketPool::budgetFor(row.limit, row.ms), row.budget);
    }
}

TEST_F(STSocketPoolTest, WithoutLimitsEveryReadyConnectionMovesAFullChunk) {
    std::vector<Noted*> c = join(3);
    for (Noted* n : c)
        n->queue(3000);
    EXPECT_EQ(cycleAfter(10), STSocketPool::busySleepMs);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i]->getBytesSent(), 3005);
        EXPECT_EQ(pairs[i]->receive(3005).size(), 3005u);
    }
    // The unlimited budget is charged like any other.
    EXPECT_EQ(sendBudget.load(), kUnlimitedBudget - 3 * 3005);
    EXPECT_EQ(receiveBudget.load(), kUnlimitedBudget);
}

TEST_F(STSocketPoolTest, SpentSendBudgetStopsTheOthersAndCallsForTheLongPause) {
    preferences.userMaxUpF = 5;
    std::vector<Noted*> c = join(3);
    for (Noted* n : c)
        n->queue(1000);
    // 10 ms since the pool was made: a send budget of 50 bytes.
    EXPECT_EQ(cycleAfter(10), STSocketPool::idleSleepMs);
    EXPECT_EQ(sendBudget.load(), 0);
    // The first sends its header and the 50 bytes of the budget...
    EXPECT_EQ(c[0]->getBytesSent(), Packet::kHeaderSize + 50);
    EXPECT_EQ(drain(pairs[0]->peer).size(), size_t(Packet::kHeaderSize + 50));
    // ...the others at most their headers, none of their payload.
    for (int i = 1; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_LE(c[i]->getBytesSent(), Packet::kHeaderSize);
    }
    const int64_t thirdBefore = c[2]->getBytesSent();
    // The headers went out beyond the budget: the next cycle repays them.
    const int64_t overdrawn =
        c[0]->getBytesSent() + c[1]->getBytesSent() + c[2]->getBytesSent() - 50;
    EXPECT_EQ(pool->getSendCarry(), -overdrawn);

    // The next cycle starts with the second connection and has a budget of
    // 5 x 60 ms less what was overdrawn: it gets it all.
    steps.clear();
    const int64_t before = c[1]->getBytesSent();
    EXPECT_EQ(cycleAfter(60), STSocketPool::idleSleepMs);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 1);
    EXPECT_EQ(c[1]->getBytesSent() - before, 300 - overdrawn);
    EXPECT_EQ(c[2]->getBytesSent(), thirdBefore);
}

TEST_F(STSocketPoolTest, ReceiveBudgetLimitsWhatIsRead) {
    preferences.userMaxDownF = 2;
    std::vector<Noted*> c = join(1);
    pairs[0]->send(nettest::frame("\x01" + std::string(999, 'y')));
    // 25 ms: 50 bytes of payload at most, on top of the header.
    EXPECT_EQ(cycleAfter(25), STSocketPool::idleSleepMs);
    EXPECT_GT(c[0]->getBytesReceived(), 0);
    EXPECT_LE(c[0]->getBytesReceived(), Packet::kHeaderSize + 50);
    EXPECT_EQ(receiveBudget.load(), 0);
    int64_t total = c[0]->getBytesReceived();
    // Eventually the whole frame is in, never more than a cycle's budget
    // at a time.
    for (int i = 0; i < 100 && total < 1005; i++) {
        cycleAfter(100);
        const int64_t got = c[0]->getBytesReceived() - total;
        EXPECT_LE(got, 200 + Packet::kHeaderSize);
        total += got;
    }
    EXPECT_EQ(total, 1005);
}

TEST_F(STSocketPoolTest, BudgetsCarryWhatACycleLeftWithinTheirBound) {
    preferences.userMaxUpF = 1;
    join(1)[0]->queue(100000);
    // A long quiet spell before the first active cycle gives one cycle's
    // worth of its length; the header that went beyond it is repaid by the
    // following cycle, which otherwise gets only its own time.
    EXPECT_EQ(cycleAfter(5000), STSocketPool::idleSleepMs);
    EXPECT_EQ(sendBudget.load(), 0);
    const int64_t first = pool->order()[0]->getBytesSent();
    EXPECT_EQ(first, Packet::kHeaderSize + 5000);
    cycleAfter(20);
    EXPECT_EQ(pool->order()[0]->getBytesSent() - first, 20 - Packet::kHeaderSize);
}

TEST_F(STSocketPoolTest, CarryOfACycleIsBoundedAndDebtsStayOwed) {
    struct Row {
        const char* what;
        float limit;
        int ms;
        int64_t carry;  // handed on by the cycle before
        int budget;
        int64_t owed;
    };
    const Row rows[] = {
        {"nothing carried", 50, 10, 0, 500, 0},
        {"left over", 50, 10, 300, 800, 0},
        {"a debt is repaid first", 50, 10, -120, 380, 0},
        {"a debt larger than the cycle's time stays owed", 50, 10, -700, 0, 200},
        {"no limit: no carry", 0, 10, 9999, kUnlimitedBudget, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int64_t owed = -1;
        EXPECT_EQ(STSocketPool::budgetWithCarry(row.limit, row.ms, row.carry, &owed), row.budget);
        EXPECT_EQ(owed, row.owed);
    }
    struct After {
        const char* what;
        float limit;
        int left;
        int64_t owed;
        int64_t carry;
    };
    const After afters[] = {
        {"what was left", 50, 300, 0, 300},
        {"at most carryMs of the limit", 50, 1000000, 0, 50 * STSocketPool::carryMs},
        {"an overdraft is owed", 50, 0, 7, -7},
        {"left and owed together", 50, 100, 7, 93},
        {"no limit: nothing carried", 0, kUnlimitedBudget, 0, 0},
    };
    for (const After& row : afters) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(STSocketPool::carryAfter(row.limit, row.left, row.owed), row.carry);
    }
}

// Frames that complete in the middle of a cycle's budget leave the rest of
// it to the next frame's bytes: over many cycles at the loop's own pauses
// the loop moves what the limit allows, to within one cycle's budget, in
// either direction.
class STSocketPoolLimitTest : public STSocketPoolTest, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        preferences.userMaxUpF = 0;
        preferences.userMaxDownF = 0;
        STSocketPoolTest::TearDown();
    }
};

TEST_P(STSocketPoolLimitTest, OverManyCyclesTheLimitIsMovedInFull) {
    const bool sending = GetParam();
    preferences.userMaxUpF = sending ? 50 : 0;
    preferences.userMaxDownF = sending ? 0 : 50;
    Noted* c = join(1)[0];
    // 48 frames of 1234 payload bytes: more than 1000 ms of the limit.
    for (int i = 0; i < 48; i++) {
        if (sending)
            c->queue(1234);
        else
            pairs[0]->send(nettest::frame("\x01" + std::string(1233, 'z')));
    }
    // Each cycle comes the pause after the one before.
    int pause = STSocketPool::busySleepMs;
    int elapsed = 0;
    while (elapsed < 1000) {
        elapsed += pause;
        pause = cycleAfter(pause);
    }
    const int64_t granted = int64_t(50) * elapsed;
    const int64_t moved = sending ? c->getBytesSent() : c->getBytesReceived();
    EXPECT_LE(moved, granted + Packet::kHeaderSize);
    EXPECT_GE(moved, granted - 50 * STSocketPool::idleSleepMs);
    if (sending)
        drain(pairs[0]->peer);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, STSocketPoolLimitTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Sending") : std::string("Receiving");
                         });

TEST_F(STSocketPoolTest, ThreeReadyConnectionsStartWithAnotherEachCycle) {
    std::vector<Noted*> c = join(3);
    for (Noted* n : c)
        for (int k = 0; k < 4; k++)
            n->queue(100);
    std::vector<std::vector<int>> cycles;
    for (int i = 0; i < 4; i++) {
        steps.clear();
        cycleAfter(10);
        cycles.push_back(steps);
    }
    EXPECT_EQ(cycles, (std::vector<std::vector<int>>{{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 1, 2}}));
}

TEST_F(STSocketPoolTest, RotationAlsoMovesAConnectionThatWasNotReady) {
    std::vector<Noted*> c = join(2);
    // Only the second has anything to do; the first still moves to the end.
    c[1]->queue(100);
    cycleAfter(10);
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_EQ(pool->order(), (std::vector<Connection*>{c[1], c[0]}));
}

TEST_F(STSocketPoolTest, NothingToServiceIsIdle) {
    join(2);
    // Writable sockets with nothing queued: the wait reports them, no step
    // runs.
    EXPECT_EQ(cycleAfter(10), STSocketPool::idleSleepMs);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(sendBudget.load(), kUnlimitedBudget);
}

TEST_F(STSocketPoolTest, AQuietCycleKeepsTheBudgetsAndAppliesPendingRequests) {
    preferences.userMaxUpF = 5;
    preferences.userMaxDownF = 5;
    sendBudget = 1234;
    receiveBudget = 4321;
    // The set is empty, so the wait reports nothing.
    pairs.push_back(std::make_unique<LoopbackPair>());
    Noted* joining = new Noted(std::move(pairs.back()->near), pool.get(), &steps, 7);
    pairs.push_back(std::make_unique<LoopbackPair>());
    int destroyed = 0;
    Noted* leaving = new Noted(std::move(pairs.back()->near), pool.get(), &steps, 8);
    leaving->destroyed = &destroyed;
    pool->add(joining);
    pool->remove(leaving);
    EXPECT_EQ(cycleAfter(100), STSocketPool::idleSleepMs);
    EXPECT_EQ(sendBudget.load(), 1234);
    EXPECT_EQ(receiveBudget.load(), 4321);
    EXPECT_EQ(pool->order(), std::vector<Connection*>{joining});
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool->getCount(), 1);

    // The quiet cycle did not count as active: the next budget covers both.
    joining->queue(10000);
    cycleAfter(20);
    EXPECT_EQ(joining->getBytesSent(), Packet::kHeaderSize + 5 * 120);
}

TEST_F(STSocketPoolTest, AFailedStepSkipsTheRestOfTheCycle) {
    ui.verbose = true;
    std::vector<Noted*> c = join(2);
    c[0]->queue(100);
    c[1]->queue(100);
    c[0]->throwInStep = true;
    pairs.push_back(std::make_unique<LoopbackPair>());
    Noted* waiting = new Noted(std::move(pairs.back()->near), pool.get(), &steps, 9);
    pool->add(waiting);
    EXPECT_EQ(cycleAfter(10), STSocketPool::idleSleepMs);
    EXPECT_EQ(ui.text(), "*** Exception in stsocketpool::run()\n");
    EXPECT_EQ(steps, std::vector<int>{0});
    EXPECT_EQ(pool->order().size(), 2u) << "the pending addition waits for the next cycle";

    c[0]->throwInStep = false;
    // The failed one was left marked busy by its poll; the other goes on.
    steps.clear();
    cycleAfter(10);
    EXPECT_EQ(pool->order().size(), 3u);
    EXPECT_NE(std::find(steps.begin(), steps.end(), 1), steps.end());
}

TEST_F(STSocketPoolTest, RatesFoldedAfterMoreThanFourActiveSeconds) {
    preferences.maxUpSpeed = 10;
    preferences.maxDownSpeed = 20;
    pool->resetEstimates();
    preferences.upRate = 2;
    preferences.downRate = 4;
    join(1)[0]->queue(100);
    for (int i = 0; i < 4; i++)
        cycleAfter(1000);
    // Exactly 4000 ms is not yet more than 4000.
    EXPECT_EQ(pool->getSinceRateUpdate(), 4000);
    EXPECT_EQ(pool->getUpIndex(), 0);
    cycleAfter(1000);
    EXPECT_EQ(pool->getSinceRateUpdate(), 0);
    EXPECT_EQ(pool->getUpIndex(), 1);
    EXPECT_EQ(pool->getDownIndex(), 1);
    EXPECT_FLOAT_EQ(pool->getUpSample(0), 8);     // (2 + 3 x 10) / 4
    EXPECT_FLOAT_EQ(pool->getDownSample(0), 16);  // (4 + 3 x 20) / 4
    EXPECT_FLOAT_EQ(preferences.maxUpSpeed, 9.75f);
    EXPECT_FLOAT_EQ(preferences.maxDownSpeed, 19.5f);
}

TEST_F(STSocketPoolTest, CapacityEstimateDropsSlowlyAndRisesAtOnce) {
    preferences.maxUpSpeed = 10;
    preferences.maxDownSpeed = 10;
    pool->resetEstimates();
    for (int i = 0; i < STSocketPool::sampleCount; i++) {
        EXPECT_FLOAT_EQ(pool->getUpSample(i), 10);
        EXPECT_FLOAT_EQ(pool->getDownSample(i), 10);
    }
    struct Step {
        float upRate;
        float sample;    // stored at the index
        float capacity;  // maxUpSpeed afterwards
        int nextIndex;
    };
    // Samples after each step, for the means: 10 x 8 to begin with.
    const std::vector<Step> script = {
        {2, 8, 9.75f, 1},                         // (2 + 30) / 4; (70 + 8) / 8
        {0, 0, 9.75f, 1},                         // no rate: nothing changes
        {12, 12, 12, 2},                          // above the estimate: taken as it is
        {12, 12, 12, 3},                          // mean 10.25, but the rate is higher
        {1, 9.25f, 10.15625f, 4},                 // (1 + 36) / 4; (8 + 24 + 9.25 + 40) / 8
        {10.15625f, 10.15625f, 10.17578125f, 5},  // equal counts as at least the estimate
    };
    for (size_t i = 0; i < script.size(); i++) {
        SCOPED_TRACE(i);
        const Step& s = script[i];
        const int index = pool->getUpIndex();
        preferences.upRate = s.upRate;
        preferences.downRate = 0;
        pool->smoothRates();
        if (s.upRate != 0) {
            EXPECT_FLOAT_EQ(pool->getUpSample(index), s.sample);
        }
        EXPECT_FLOAT_EQ(preferences.maxUpSpeed, s.capacity);
        EXPECT_EQ(pool->getUpIndex(), s.nextIndex);
        // A download rate of 0 leaves that side alone.
        EXPECT_FLOAT_EQ(preferences.maxDownSpeed, 10);
        EXPECT_EQ(pool->getDownIndex(), 0);
    }
}

TEST_F(STSocketPoolTest, SampleIndexWrapsAfterEight) {
    preferences.maxUpSpeed = 10;
    pool->resetEstimates();
    preferences.downRate = 0;
    for (int i = 0; i < 9; i++) {
        preferences.upRate = 10;
        pool->smoothRates();
    }
    EXPECT_EQ(pool->getUpIndex(), 1);
    // A rate below the estimate replaces the oldest sample, in place 1.
    preferences.upRate = 2;
    pool->smoothRates();
    EXPECT_FLOAT_EQ(pool->getUpSample(1), 8);
    EXPECT_EQ(pool->getUpIndex(), 2);
}

TEST_F(STSocketPoolTest, ClockSetBackGivesNoBudgetRatherThanANegativeOne) {
    preferences.userMaxUpF = 5;
    join(1)[0]->queue(1000);
    EXPECT_EQ(cycleAfter(-500), STSocketPool::idleSleepMs);
    EXPECT_EQ(sendBudget.load(), 0);
    EXPECT_EQ(pool->getSinceRateUpdate(), 0);
    // From the new time on it counts again.
    cycleAfter(10);
    EXPECT_GE(pool->order()[0]->getBytesSent(), 50);
}

// Weeks without a ready socket: the time counted since the last active
// cycle stays within a day, also where a 32-bit count of the milliseconds
// would have wrapped to a negative (30 days) or a small positive (50 days)
// value.
TEST(STSocketPoolElapsed, TheTimeSinceTheLastActiveCycleIsCountedWithoutWrapping) {
    constexpr int64_t day = 86400000;
    struct Row {
        int64_t laterMs;      // now, after the last active cycle
        int elapsed;          // counted
        int64_t lastMovedMs;  // how far the last active cycle moves
    };
    const std::vector<Row> rows = {
        {10, 10, 10},
        {-500, 0, -500},                       // set back: from now on
        {day, STSocketPool::maxQuietMs, day},  // a day is counted whole
        {day + 1, STSocketPool::maxQuietMs, day + 1},
        {30 * day, STSocketPool::maxQuietMs, 30 * day},
        {50 * day, STSocketPool::maxQuietMs, 50 * day},
        {5000 * day, STSocketPool::maxQuietMs, 5000 * day},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.laterMs);
        const zq_time start(1000000, 250000);
        zq_time last = start;
        const int64_t us = 250000 + row.laterMs * 1000;
        const int64_t wholeSeconds = us >= 0 ? us / 1000000 : -((999999 - us) / 1000000);
        const zq_time now(int32_t(1000000 + wholeSeconds), int32_t(us - wholeSeconds * 1000000));
        EXPECT_EQ(STSocketPool::elapsedSince(now, &last), row.elapsed);
        EXPECT_EQ(milli_diff64(last, start), row.lastMovedMs);
    }
    // A fraction of a millisecond is left to the next count.
    zq_time last(1000000, 0);
    EXPECT_EQ(STSocketPool::elapsedSince(zq_time(1000000, 10700), &last), 10);
    EXPECT_EQ(last.microseconds, 10000);
}

TEST_F(STSocketPoolTest, AFirstCycleAfterFiftyQuietDaysHasADaysBudget) {
    preferences.userMaxUpF = 0.001f;  // one byte a second
    join(1);
    now.seconds += 50 * 86400;
    pool->cycle();
    EXPECT_EQ(sendBudget.load(), STSocketPool::budgetFor(0.001f, STSocketPool::maxQuietMs));
    EXPECT_EQ(sendBudget.load(), 86400);
    // The spell folded the rates once; from the new time on it counts again.
    EXPECT_EQ(pool->getSinceRateUpdate(), 0);
    cycleAfter(10);
    EXPECT_EQ(pool->getSinceRateUpdate(), 10);
}

}  // namespace

namespace {

class STSocketPoolThreadTest : public nettest::NetFixture {};

TEST_F(STSocketPoolThreadTest, StartSeedsTheEstimatesAndItsThreadServicesConnections) {
    const float up = preferences.maxUpSpeed, down = preferences.maxDownSpeed;
    const float limitUp = preferences.userMaxUpF, limitDown = preferences.userMaxDownF;
    preferences.maxUpSpeed = 7;
    preferences.maxDownSpeed = 3;
    preferences.userMaxUpF = 0;
    preferences.userMaxDownF = 0;
    {
        STSocketPool pool;
        pool.start();
        EXPECT_EQ(pool.getState(), Thread::RUNNING);
        for (int i = 0; i < STSocketPool::sampleCount; i++) {
            EXPECT_FLOAT_EQ(pool.getUpSample(i), 7);
            EXPECT_FLOAT_EQ(pool.getDownSample(i), 3);
        }
        std::vector<int> steps;
        std::vector<std::unique_ptr<LoopbackPair>> pairs;
        std::vector<Noted*> joined;
        for (int i = 0; i < 3; i++) {
            pairs.push_back(std::make_unique<LoopbackPair>());
            // The steps are noted on the loop's thread; the test reads them
            // only after the loop has stopped.
            Noted* c = new Noted(std::move(pairs.back()->near), &pool, &steps, i);
            c->queue(20000);
            joined.push_back(c);
            pool.add(c);
        }
        for (auto& pair : pairs)
            EXPECT_EQ(pair->receive(20005).size(), 20005u);
        // Answers travel the other way on the same thread.
        pairs[0]->send(nettest::frame("\x05hello"));
        EXPECT_TRUE(nettest::eventually([&] { return joined[0]->getBytesReceived() == 11; }));
        pool.stop();
        EXPECT_EQ(pool.getState(), Thread::STOPPED);
        pool.deleteAll();
    }
    preferences.maxUpSpeed = up;
    preferences.maxDownSpeed = down;
    preferences.userMaxUpF = limitUp;
    preferences.userMaxDownF = limitDown;
}

}  // namespace
