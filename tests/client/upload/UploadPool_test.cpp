// The upload pool: slots granted from the bandwidth figures, the waiting
// queue and its cap, slot time-outs and retries on a fake clock, failed
// connects and callbacks, part requests without a slot or for files not
// shared, and preemption at part boundaries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/upload/UploadTestSupport.h"

namespace {

using uploadtest::FakeClock;
using uploadtest::ProbePeer;
using uploadtest::ProbePtr;
using uploadtest::ReachScript;

constexpr int opSlotGranted = 0x55;
constexpr int opUploadStopped = 0x57;
constexpr int opNoFile = 0x48;
constexpr int opPartData = 0x46;

class UploadPoolTest : public uploadtest::UploadFixture {
protected:
    // Peers 1..n, each asking for a slot in turn.
    std::vector<ProbePtr> ask(int first, int last) {
        std::vector<ProbePtr> peers;
        for (int n = first; n <= last; ++n) {
            peers.push_back(ProbePtr(new ProbePeer(n)));
            uploadPool.requestSlot(peers.back().get());
        }
        return peers;
    }
};

TEST_F(UploadPoolTest, SlotsGrantedAtOnceFollowTheBandwidthFigures) {
    struct Row {
        float maxUpSpeed;
        float userMaxUpF;
        float upRate;
        int grantedAtOnce;
    };
    // C = the smaller of the limit and the capacity; M = C / 10, at least 2;
    // F = C - used - C / 10; a slot while slots < M or 5 x slots < F.
    const Row rows[] = {
        {5.0f, 0, 0, 2},         // the default line: M 2, F 4.5
        {29.9f, 0, 0, 6},        // M still 2; F 26.91 allows 6 slots
        {29.0f, 0, 26.1f, 2},    // F 0: only the minimum of 2
        {30.0f, 0, 27.0f, 3},    // M 3 from 30 KB/s on
        {50.0f, 0, 0, 9},        // F 45
        {100.0f, 0, 0, 18},      // F 90
        {100.0f, 0, 80.0f, 10},  // F 10, M 10
        {100.0f, 20.0f, 0, 4},   // limited to 20: F 18
        {10.0f, 40.0f, 0, 2},    // the capacity is below the limit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.maxUpSpeed << " limit " << row.userMaxUpF << " used " << row.upRate);
        uploadPool.clear();
        preferences.maxUpSpeed = row.maxUpSpeed;
        preferences.userMaxUpF = row.userMaxUpF;
        preferences.upRate = row.upRate;
        auto peers = ask(1, 30);
        EXPECT_EQ(slotCount(), row.grantedAtOnce);
        EXPECT_EQ(uploadPool.queueCount(), 30 - row.grantedAtOnce);
        uploadPool.clear();
    }
}

TEST_F(UploadPoolTest, QueueKeepsOrderAndHoldsFiftyUsers) {
    ReachScript::result = 1;
    auto slotted = ask(1, 2);  // the two slots of the default line
    ASSERT_EQ(slotCount(), 2);
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user2"}));

    FakeClock::now = 5000;
    auto waiting = ask(10, 59);  // 50 users
    EXPECT_EQ(uploadPool.queueCount(), 50);
    std::vector<int> expected;
    for (int n = 10; n <= 59; ++n)
        expected.push_back(n);
    EXPECT_EQ(queued(), expected);

    // The 51st is ignored; a user in the full queue keeps its place and its
    // old queue time.
    auto late = ask(60, 60);
    FakeClock::now = 9000;
    uploadPool.requestSlot(waiting[3].get());
    EXPECT_EQ(queued(), expected);
    uploadPool.lock();
    auto* entry = static_cast<UserMeta*>(uploadPool.queue()->get(3));
    EXPECT_EQ(entry->queueTime, 5000);
    uploadPool.unlock();

    // Nobody was told anything.
    EXPECT_TRUE(late[0]->opcodes().empty());
    EXPECT_TRUE(waiting[0]->opcodes().empty());

    // A user who already has a slot changes nothing by asking again.
    uploadPool.requestSlot(slotted[0].get());
    EXPECT_EQ(slotCount(), 2);
    EXPECT_EQ(ui.slotsAdded.size(), 2u);
}

TEST_F(UploadPoolTest, QueuedUserAskingAgainKeepsItsPlaceWithANewTime) {
    auto slotted = ask(1, 2);
    FakeClock::now = 2000;
    auto waiting = ask(3, 5);
    FakeClock::now = 7000;
    uploadPool.requestSlot(waiting[0].get());
    EXPECT_EQ(queued(), (std::vector<int>{3, 4, 5}));
    uploadPool.lock();
    EXPECT_EQ(static_cast<UserMeta*>(uploadPool.queue()->get(0))->queueTime, 7000);
    EXPECT_EQ(static_cast<UserMeta*>(uploadPool.queue()->get(1))->queueTime, 2000);
    uploadPool.unlock();
}

TEST_F(UploadPoolTest, OpenConnectionIsToldAtOnceAndTheSlotHandleIsStable) {
    ProbePeer peer(1);
    ReachScript::result = 0;
    ReachScript::open = &peer;
    uploadPool.requestSlot(&peer);
    EXPECT_EQ(peer.opcodes(), (std::vector<int>{opSlotGranted}));
    EXPECT_EQ(peer.payload(0), std::string(1, char(opSlotGranted)));
    ASSERT_EQ(ui.slotsAdded.size(), 1u);
    EXPECT_NE(ui.slotsAdded[0], 0u);
    uploadPool.lock();
    UploadSlot* slot = uploadPool.findSlotByHandle(ui.slotsAdded[0]);
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(slot->getHandle(), ui.slotsAdded[0]);
    uploadPool.unlock();

    // The slot is removed when the user gives it back: the removal carries
    // the same handle, and no message is sent.
    uploadPool.cancel(&peer);
    EXPECT_EQ(ui.slotsRemoved, ui.slotsAdded);
    EXPECT_EQ(peer.opcodes().size(), 1u);
    uploadPool.lock();
    EXPECT_EQ(uploadPool.findSlotByHandle(ui.slotsAdded[0]), nullptr);
    uploadPool.unlock();
}

TEST_F(UploadPoolTest, SlotTimeOutsAndRetries) {
    struct Row {
        int reach;
        std::vector<int> ticks;  // elapsed ms of each tick
        int ticksAlive;          // ticks after which the slot still stands
        int reachCalls;          // attempts to reach the user in all
    };
    const Row rows[] = {
        // Unreachable (both low IDs, or no callback): gone at the next tick
        // that has time in it.
        {2, {0, 1}, 1, 1},
        {3, {1}, 0, 1},
        // Under way: the user has 120 s to call back or connect.
        {1, {60000, 60000, 1}, 2, 1},
        // Too many connections: retried every 60 s for as long as that lasts.
        {4, {1, 60000, 60000, 60000, 60000}, 5, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "reach " << row.reach);
        uploadPool.clear();
        ui.clear();
        ui.slotsRemoved.clear();
        ReachScript::result = row.reach;
        ReachScript::calls = 0;
        ProbePeer peer(1);
        uploadPool.requestSlot(&peer);
        ASSERT_EQ(slotCount(), 1);
        int alive = 0;
        for (int elapsed : row.ticks) {
            uploadPool.tick(elapsed);
            if (slotCount() == 1)
                alive++;
        }
        EXPECT_EQ(alive, row.ticksAlive);
        EXPECT_EQ(ReachScript::calls, row.reachCalls);
        if (alive < int(row.ticks.size())) {
            EXPECT_EQ(ui.slotsRemoved.size(), 1u);
            EXPECT_NE(ui.text().find("Slot time out: user1\n"), std::string::npos) << ui.text();
        }
    }
}

TEST_F(UploadPoolTest, DiagnosticsShowOnlyInVerboseMode) {
    ui.verbose = false;
    ReachScript::result = 2;
    ProbePeer peer(1);
    uploadPool.requestSlot(&peer);
    uploadPool.tick(1);
    request(&peer, uploadtest::partRequest(MD4Hash(), 0, 10));
    EXPECT_EQ(ui.text(), "");
    ui.verbose = true;
    request(&peer, uploadtest::partRequest(MD4Hash(), 0, 10));
    EXPECT_EQ(ui.text(), "Invalid upload request\n");
}

TEST_F(UploadPoolTest, ExpiredSlotGoesToTheNextQueuedUser) {
    ReachScript::result = 1;
    auto slotted = ask(1, 2);
    auto waiting = ask(3, 4);
    // Both slots' users never arrive.
    uploadPool.tick(120001);
    EXPECT_EQ(ui.slotsRemoved.size(), 2u);
    EXPECT_EQ(slotCount(), 2);
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user2", "user3", "user4"}));

    // A part request after the slot has gone gets nothing.
    ui.clear();
    request(slotted[0].get(), uploadtest::partRequest(MD4Hash(), 0, 10));
    EXPECT_EQ(ui.text(), "Invalid upload request\n");
    EXPECT_TRUE(slotted[0]->opcodes().empty());
}

TEST_F(UploadPoolTest, StaleQueueHeadIsDroppedSilently) {
    ReachScript::result = 1;
    auto slotted = ask(1, 2);
    FakeClock::now = 1000;
    auto old = ask(3, 3);
    FakeClock::now = 1000 + 100000;
    auto fresh = ask(4, 4);
    // User 3 asked 2,700,000 ms ago, user 4 2,600,000 ms ago.
    FakeClock::now = 1000 + 2700000;
    uploadPool.cancel(slotted[0].get());  // a slot frees: a grant pass
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user2", "user4"}));
    EXPECT_TRUE(old[0]->opcodes().empty());
}

TEST_F(UploadPoolTest, GrantPassRunsEveryThirtySeconds) {
    ReachScript::result = 1;
    auto slotted = ask(1, 2);
    auto waiting = ask(3, 3);
    // More bandwidth appears; queued users wait for the next pass.
    preferences.maxUpSpeed = 100.0f;
    uploadPool.tick(30000);
    EXPECT_EQ(queued(), std::vector<int>{3});
    uploadPool.tick(1);
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(slotCount(), 3);
}

TEST_F(UploadPoolTest, CallArrivingLaterIsToldOfItsSlot) {
    ReachScript::result = 1;
    auto busy = ask(2, 3);
    {
        // User 1 waits in the queue, then its connection goes.
        ProbePeer asking(1);
        uploadPool.requestSlot(&asking);
        ASSERT_EQ(queued(), std::vector<int>{1});
        uploadPool.peerGone(&asking);
    }
    preferences.maxUpSpeed = 100.0f;
    uploadPool.tick(30001);
    ASSERT_EQ(slotCount(), 3);
    // The same user calls back on a new connection from its address.
    ProbePeer callback(1);
    uploadPool.gotCall(&callback);
    EXPECT_EQ(callback.opcodes(), std::vector<int>{opSlotGranted});
    EXPECT_NE(ui.text().find("UploadPool::gotCall(user1)\n"), std::string::npos);
    // Another user's call is not told, and neither is a second connection
    // that claims user 1's hash now that the slot is the first one's.
    ProbePeer other(2);
    uploadPool.gotCall(&other);
    EXPECT_TRUE(other.opcodes().empty());
    ProbePeer claimer(1);
    uploadPool.gotCall(&claimer);
    EXPECT_TRUE(claimer.opcodes().empty());
    EXPECT_EQ(slotCount(), 3);
}

TEST_F(UploadPoolTest, FailedConnectOrCallbackEndsTheMatchingSlot) {
    ReachScript::result = 1;
    ProbePeer first(1);
    ProbePeer wide(6);
    wide.getUser()->port = 0xFFFE;
    uploadPool.requestSlot(&first);
    uploadPool.requestSlot(&wide);
    auto waiting = ask(3, 4);
    const UserMeta* one = first.getUser();
    // Another port or another client ID: no match.
    uploadPool.connectFailed(one->clientId, 4663);
    uploadPool.callbackFailed(one->serverIp, one->clientId + 1);
    uploadPool.callbackFailed(one->serverIp + 1, one->clientId);
    EXPECT_EQ(slotCount(), 2);
    EXPECT_TRUE(ui.slotsRemoved.empty());

    // The port as the connection layer passes it, a signed 16-bit value.
    uploadPool.connectFailed(wide.getUser()->clientId, -2);
    EXPECT_EQ(ui.slotsRemoved.size(), 1u);
    EXPECT_EQ(queued(), std::vector<int>{4});  // user 3 got the slot
    uploadPool.callbackFailed(one->serverIp, one->clientId);
    EXPECT_EQ(ui.slotsRemoved.size(), 2u);
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user6", "user3", "user4"}));
}

TEST_F(UploadPoolTest, PartRequestForAFileNotSharedGetsNoSuchFileAndKeepsTheSlot) {
    ProbePeer peer(1);
    uploadPool.requestSlot(&peer);
    MD4Hash unknown;
    unknown.bytes[0] = 0x77;
    request(&peer, uploadtest::partRequest(unknown, 0, 100));
    ASSERT_EQ(peer.opcodes(), std::vector<int>{opNoFile});
    EXPECT_EQ(peer.payload(0), std::string(1, char(opNoFile)) +
                                   std::string(reinterpret_cast<char*>(unknown.bytes), 16));
    EXPECT_EQ(slotCount(), 1);
    EXPECT_EQ(uploadCount(), 0);
}

TEST_F(UploadPoolTest, ShortPartRequestRaisesBeforeAnythingChanges) {
    ProbePeer peer(1);
    uploadPool.requestSlot(&peer);
    const MD4Hash hash = share("a.bin", 1000, 1);
    std::string body = uploadtest::partRequest(hash, 0, 100);
    body.resize(body.size() - 1);
    EXPECT_ANY_THROW(request(&peer, body));
    EXPECT_EQ(slotCount(), 1);
    EXPECT_EQ(uploadCount(), 0);
    EXPECT_TRUE(peer.opcodes().empty());
}

TEST_F(UploadPoolTest, UploadPastAPartBoundaryIsPreemptedByTheNextUpload) {
    const MD4Hash big = share("big.bin", 20000000, 1);
    auto slotted = ask(1, 2);
    auto waiting = ask(3, 3);
    // User 1 fetches 1000 bytes of part 1; the next range counts as part 0,
    // so finishing it crosses a boundary while user 3 waits.
    request(slotted[0].get(), uploadtest::partRequest(big, 9728000, 9729000));
    EXPECT_EQ(slotted[0]->opcodes(), std::vector<int>{opPartData});
    ASSERT_EQ(uploadCount(), 1);
    Upload* first = ui.uploadsAdded[0];

    // User 2's upload starts: user 1's stops and goes to the end of the
    // queue, behind user 3, who then gets user 1's place.
    request(slotted[1].get(), uploadtest::partRequest(big, 0, 1000));
    EXPECT_EQ(slotted[0]->opcodes(), (std::vector<int>{opPartData, opUploadStopped}));
    ASSERT_EQ(ui.uploadsRemoved.size(), 1u);
    EXPECT_EQ(ui.uploadsRemoved[0], first);
    EXPECT_EQ(queued(), std::vector<int>{1});
    EXPECT_EQ(ui.slotNames.back(), "user3");
    EXPECT_EQ(uploadCount(), 1);
    EXPECT_NE(ui.text().find("Queueing: user1\n"), std::string::npos);

    // The stopped upload still has its block in flight: when it has been
    // written, nothing more is sent.
    EXPECT_TRUE(slotted[0]->deliverOne());
    EXPECT_EQ(slotted[0]->opcodes(), std::vector<int>{opUploadStopped});
}

TEST_F(UploadPoolTest, WithNobodyWaitingNoUploadIsMarkedForPreemption) {
    const MD4Hash big = share("big.bin", 20000000, 1);
    auto slotted = ask(1, 2);
    request(slotted[0].get(), uploadtest::partRequest(big, 9728000, 9729000));
    auto waiting = ask(3, 3);
    request(slotted[1].get(), uploadtest::partRequest(big, 0, 1000));
    EXPECT_EQ(slotted[0]->opcodes(), std::vector<int>{opPartData});
    EXPECT_EQ(uploadCount(), 2);
}

TEST_F(UploadPoolTest, StoppedUserGoesToTheEndOfAFullQueue) {
    const MD4Hash file = share("a.bin", 5000, 1);
    auto slotted = ask(1, 2);
    auto waiting = ask(10, 59);
    ASSERT_EQ(uploadPool.queueCount(), 50);
    request(slotted[0].get(), uploadtest::partRequest(file, 0, 100));
    // The downloader wants no more of the file.
    uploadPool.stopUpload(file, slotted[0].get());
    EXPECT_EQ(slotted[0]->opcodes(), (std::vector<int>{opPartData, opUploadStopped}));
    // One slot was free again: user 10 got it, user 1 stands last.
    EXPECT_EQ(uploadPool.queueCount(), 50);
    EXPECT_EQ(queued().back(), 1);
    EXPECT_EQ(queued().front(), 11);
}

TEST_F(UploadPoolTest, SlotReleaseEndsUploadsWithoutRequeueing) {
    const MD4Hash file = share("a.bin", 5000, 1);
    auto slotted = ask(1, 1);
    request(slotted[0].get(), uploadtest::partRequest(file, 0, 100));
    ASSERT_EQ(uploadCount(), 1);
    uploadPool.cancel(slotted[0].get());
    EXPECT_EQ(uploadCount(), 0);
    EXPECT_EQ(ui.uploadsRemoved.size(), 1u);
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(slotted[0]->opcodes(), std::vector<int>{opPartData});
    // The block in flight finds the upload stopped and sends nothing.
    EXPECT_TRUE(slotted[0]->deliverOne());
    EXPECT_TRUE(slotted[0]->opcodes().empty());
}

TEST_F(UploadPoolTest, GoneConnectionLeavesNoUploadPointingAtIt) {
    const MD4Hash file = share("a.bin", 5000, 1);
    auto slotted = ask(1, 1);
    request(slotted[0].get(), uploadtest::partRequest(file, 0, 100));
    ASSERT_EQ(ui.uploadsAdded.size(), 1u);
    Upload* upload = ui.uploadsAdded[0];
    upload->addRef();  // as a user interface that lists it
    uploadPool.peerGone(slotted[0].get());
    EXPECT_EQ(uploadCount(), 0);
    // The upload keeps its reference on the connection, so a user interface
    // still reads a copy of the user's name through it.
    EXPECT_EQ(upload->getPeer(), slotted[0].get());
    EXPECT_STREQ(upload->getUserName().get(), "user1");
    slotted[0]->forget();
    upload->release();
}

}  // namespace
