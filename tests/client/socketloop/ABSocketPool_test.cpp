// The phased socket loop on a simulated clock over real loopback
// connections: the phases by active time, the choice of the trial group, the
// trial's service, the capacity judgement and what a departing group member
// does to a measurement.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/socketloop/ABSocketPool.h"
#include "client/settings/Preferences.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "tests/client/socketloop/LoopTestSupport.h"
#include "tests/framework/NetTestSupport.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_socket_set.h"

namespace {

using looptest::Noted;
using nettest::LoopbackPair;

// Steps an ABSocketPool through its phases cycle by cycle, with no thread and a clock that moves
// only when a test moves it. More than 300 s of active time lead from normal to counting; at its
// end either a trial group is chosen or the pool goes back to normal, and the end of a trial
// judges the capacities. The fixtures bring the pool to the phase a test needs. Since runDry
// spends time as well, the tests add getTimeInPhase to the last step to get the divisor of a rate.
class TestPool : public ABSocketPool {
public:
    // The pool reads the test's clock through the pointer, so now must outlive it. The socket set
    // is made here because the tests never start the thread.
    explicit TestPool(zq_time* now) : ABSocketPool([now] { return *now; }) {
        socketSet = getProtocol()->create_socket_set();
    }
};

class ABSocketPoolTest : public looptest::LoopFixture<TestPool> {
protected:
    void SetUp() override {
        // Has to come first: it saves the preferences that TearDown puts back, before the next
        // lines overwrite them.
        LoopFixture::SetUp();
        preferences.maxUpSpeed = 5;
        preferences.maxDownSpeed = 5;
        now = zq_time(2000000, 0);
        pool = std::make_unique<TestPool>(&now);
    }
    void applyJoined() override { pool->applyAdds(); }
    // Into the counting phase: more than 300 s of active time.
    void startCounting() {
        cycleAfter(ABSocketPool::normalPhaseMs + 1);
        ASSERT_EQ(pool->getPhase(), ABSocketPool::PHASE_COUNTING);
        ASSERT_EQ(pool->getTimeInPhase(), 0);
    }
    // Cycles until nothing is left to send or read: 19, so that with the
    // cycle of startCounting the list has turned 20 times and stands in its
    // first order again for 2 or 5 connections.
    void runDry() {
        for (int i = 0; i < 19; i++)
            cycleAfter(1);
    }
};

TEST_F(ABSocketPoolTest, AdjustCapacity) {
    struct Row {
        const char* what;
        float atSelection, group, all, capacity, result;
    };
    // Traced for the row with a third: the group rose from 10 to 12, all connections moved 11
    // against a capacity of 20, and 20 - (20 - 11) / 3 = 17. From a start of 0.5 a gain does not
    // lower it: 3 against 20 leaves 20.
    const std::vector<Row> rows = {
        {"no traffic in the trial: unchanged", 10, 10, 0, 20, 20},
        {"no gain under priority: line full, raised", 10, 10.09f, 40, 20, 45},
        {"no gain, but capacity already higher", 10, 9, 8, 20, 20},
        {"gain, all rate above capacity: taken", 10, 12, 30, 20, 30},
        {"gain, all rate below: a third of the gap down", 10, 12, 11, 20, 17},
        {"slow group: only raised", 1, 5, 30, 20, 30},
        {"slow group, all below: unchanged", 0.5f, 5, 3, 20, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FLOAT_EQ(
            ABSocketPool::adjustCapacity(row.atSelection, row.group, row.all, row.capacity),
            row.result);
    }
}

TEST_F(ABSocketPoolTest, PhasesFollowActiveTime) {
    join(1);
    cycleAfter(ABSocketPool::normalPhaseMs);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_NORMAL) << "exactly 300 s is not more";
    cycleAfter(1);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_COUNTING);
    cycleAfter(ABSocketPool::measurePhaseMs + 1);
    // Nobody busy: no trial, back to normal.
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_NORMAL);
    EXPECT_EQ(pool->getTimeInPhase(), 0);
}

TEST_F(ABSocketPoolTest, EverySecondBusyConnectionJoinsTheTrialGroup) {
    // Senders 0 and 3, receivers 1 and 2, and a quiet one: the first of each
    // kind joins, the second is passed over.
    std::vector<Noted*> c = join(5);
    startCounting();
    c[0]->queue(20000);
    c[3]->queue(30000);
    pairs[1]->send(nettest::frame("\x01" + std::string(15000, 'r')));
    pairs[2]->send(nettest::frame("\x01" + std::string(12000, 'r')));
    c[4]->queue(100);
    runDry();
    // A frame costs 5 bytes of header: 20000 + 5 sent, and 12000 + 1 + 5 received with the leading
    // 0x01. These checks make sure the traffic is finished, or the rates below would not be exact.
    ASSERT_EQ(c[0]->getBytesSent(), 20005);
    ASSERT_EQ(c[2]->getBytesReceived(), 12006);
    // Read before the cycle that ends the phase, because the change of phase sets the time back to
    // 0.
    const int counted = pool->getTimeInPhase();
    cycleAfter(ABSocketPool::measurePhaseMs);
    const int ms = counted + ABSocketPool::measurePhaseMs;
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_TRIAL);
    EXPECT_EQ(pool->trialGroupSize(), 2);
    EXPECT_TRUE(pool->inTrialGroup(c[0]));
    EXPECT_TRUE(pool->inTrialGroup(c[1]));
    EXPECT_FALSE(pool->inTrialGroup(c[2]));
    EXPECT_FALSE(pool->inTrialGroup(c[3]));
    EXPECT_FALSE(pool->inTrialGroup(c[4]));
    // The rates cover the group alone: c[3]'s 30005 bytes and c[2]'s 12006 are left out.
    EXPECT_FLOAT_EQ(pool->getMeasuredUpRate(), 20005.0f / ms);
    EXPECT_FLOAT_EQ(pool->getMeasuredDownRate(), 15006.0f / ms);
}

TEST_F(ABSocketPoolTest, ALoneBusyConnectionOnlyRaisesTheCapacities) {
    std::vector<Noted*> c = join(2);
    // One capacity starts far below what will be measured and the other far above: 50005 bytes
    // raise the first, while 1005 received bytes cannot reach 100 per ms and leave the second.
    preferences.maxUpSpeed = 0.1f;
    preferences.maxDownSpeed = 100;
    startCounting();
    c[0]->queue(50000);
    pairs[1]->send(nettest::frame("\x01" + std::string(999, 'r')));
    runDry();
    const int ms = pool->getTimeInPhase() + ABSocketPool::measurePhaseMs;
    cycleAfter(ABSocketPool::measurePhaseMs);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_NORMAL);
    EXPECT_EQ(pool->trialGroupSize(), 0);
    EXPECT_FLOAT_EQ(preferences.maxUpSpeed, 50005.0f / ms);
    EXPECT_FLOAT_EQ(preferences.maxDownSpeed, 100) << "never lowered here";
}

// Two busy senders: the first is the group, the second the outsider.
class ABSocketPoolTrialTest : public ABSocketPoolTest {
protected:
    void SetUp() override {
        ABSocketPoolTest::SetUp();
        c = join(2);
        // The frames are queued after the counting has begun, so that their bytes belong to the
        // measurement that picks the group.
        startCounting();
        c[0]->queue(20000);
        c[1]->queue(20000);
        runDry();
        cycleAfter(ABSocketPool::measurePhaseMs);
        ASSERT_EQ(pool->getPhase(), ABSocketPool::PHASE_TRIAL);
        ASSERT_TRUE(pool->inTrialGroup(c[0]));
    }
    std::vector<Noted*> c;
};

TEST_F(ABSocketPoolTrialTest, GroupFirstOutsidersOnlyALittleWhenTheGroupIsQuiet) {
    // c[0]'s frame goes out whole in the first cycle, so in the second the group has nothing to do
    // and c[1] gets its small share.
    c[0]->queue(5000);
    c[1]->queue(5000);
    steps.clear();
    cycleAfter(10);
    EXPECT_EQ(steps, std::vector<int>{0}) << "the group needed service: nobody else";
    const int64_t outsider = c[1]->getBytesSent();
    steps.clear();
    cycleAfter(10);
    EXPECT_EQ(steps, std::vector<int>{1});
    // A new frame: its header and 256 bytes of payload.
    EXPECT_EQ(c[1]->getBytesSent() - outsider, Packet::kHeaderSize + ABSocketPool::outsiderBudget);
    EXPECT_EQ(sendBudget.load(), kUnlimitedBudget);
    EXPECT_EQ(receiveBudget.load(), kUnlimitedBudget);
}

TEST_F(ABSocketPoolTrialTest, TheTrialIsJudgedAfter45Seconds) {
    const float atSelection = pool->getMeasuredUpRate();
    preferences.maxUpSpeed = 1;
    c[0]->queue(40000);
    c[1]->queue(1000);
    runDry();
    const int ms = pool->getTimeInPhase() + ABSocketPool::measurePhaseMs;
    const int64_t groupSent = 40005;
    // c[1] had sent 20005 bytes during the counting in SetUp; they are taken off so that just the
    // trial's traffic counts.
    const int64_t allSent = 40005 + (c[1]->getBytesSent() - 20005);
    cycleAfter(ABSocketPool::measurePhaseMs);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_NORMAL);
    EXPECT_FLOAT_EQ(
        preferences.maxUpSpeed,
        ABSocketPool::adjustCapacity(atSelection, float(groupSent) / ms, float(allSent) / ms, 1));
}

TEST_F(ABSocketPoolTrialTest, AGroupMemberLeavingRestartsTheCounting) {
    pool->remove(c[1]);
    cycleAfter(10);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_TRIAL) << "an outsider leaving changes nothing";
    pool->remove(c[0]);
    cycleAfter(10);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_NORMAL);
    // The time is put at the full normal phase instead of 0, so one more active millisecond passes
    // the limit: 300000 + 1 starts the counting.
    EXPECT_EQ(pool->getTimeInPhase(), ABSocketPool::normalPhaseMs);
    EXPECT_EQ(pool->getCount(), 0);
    join(1);
    cycleAfter(1);
    EXPECT_EQ(pool->getPhase(), ABSocketPool::PHASE_COUNTING);
}

TEST_F(ABSocketPoolTest, AdditionsAndRemovalsKeepTheCount) {
    ui.verbose = true;
    std::vector<Noted*> c = join(2);
    EXPECT_EQ(pool->getCount(), 2);
    pool->add(c[0]);
    pool->applyAdds();
    EXPECT_EQ(ui.text(), "ERROR: connection already on list\n");
    EXPECT_EQ(pool->getCount(), 2);
    pool->remove(c[0]);
    pool->applyRemoves();
    EXPECT_EQ(pool->getCount(), 1);
}

TEST_F(ABSocketPoolTest, AFailedStepIsReportedWithThePoolsLine) {
    ui.verbose = true;
    std::vector<Noted*> c = join(1);
    // A queued frame makes sure that c[0] gets a step at all; the error raised there ends inside
    // cycle, which answers with the idle pause.
    c[0]->queue(100);
    c[0]->throwInStep = true;
    EXPECT_EQ(cycleAfter(10), STSocketPool::idleSleepMs);
    EXPECT_EQ(ui.text(), "*** Exception in socketpool::run()\n");
}

}  // namespace
