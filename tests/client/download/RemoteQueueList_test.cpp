/*
 * Drives a RemoteQueueList through recorded connections and checks the bytes sent to the remote
 * client, the entries the list holds and whether a user counts as recently asked. Time comes from
 * a settable counter that the fixture installs in the list, so the thirty-minute limit is crossed
 * by assignment instead of by waiting. Tests start from a new list with the counter at 5000000.
 * The connections stay owned by the tests, which hand the list bare pointers.
 */
#include "client/download/RemoteQueueList.h"

#include <gtest/gtest.h>

#include "tests/client/download/DownloadTestSupport.h"

namespace {

using dltest::RecordingPeer;

int64_t fakeNow = 0;
int64_t fakeClock() {
    return fakeNow;
}

class RemoteQueueListTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 5000000;
        list.setClock(fakeClock);
    }

    // A connection whose remote user has that client ID, port and hash.
    static RecordingPeer* peerOf(uint32_t id, int port, int hashFirst) {
        // The caller owns the returned peer; the tests put it straight into a unique_ptr.
        RecordingPeer* peer = new RecordingPeer(id, port);
        peer->getUser()->hash = dltest::testHash(hashFirst);
        return peer;
    }

    RemoteQueueList list;
};

TEST_F(RemoteQueueListTest, AskingSendsTheSlotRequestAndRecencyEndsAfterThirtyMinutes) {
    std::unique_ptr<RecordingPeer> peer(peerOf(0x0500007F, 4662, 1));
    list.askSlot(peer.get());
    EXPECT_EQ(peer->takeSent(), std::vector<std::string>{"\x54"});
    const dltest::HighUser user(0x0500007F, 4662);
    // Thirty minutes are 30 * 60 * 1000 = 1800000 ms: one millisecond less is still recent, the
    // full span no longer is.
    struct Row {
        int after;
        bool recent;
    } rows[] = {{0, true}, {1799999, true}, {1800000, false}, {5000000, false}};
    for (const Row& row : rows) {
        fakeNow = 5000000 + row.after;
        EXPECT_EQ(list.askedRecently(&user), row.recent) << row.after;
    }
    // Another port is another user.
    fakeNow = 5000000;
    const dltest::HighUser otherPort(0x0500007F, 4663);
    EXPECT_FALSE(list.askedRecently(&otherPort));
}

TEST_F(RemoteQueueListTest, LowIdsAreNeverRecent) {
    // The highest ID whose top byte is zero. Its entry is kept like another, so the count is 1;
    // only the recency answer is refused.
    std::unique_ptr<RecordingPeer> peer(peerOf(0xFFFFFF, 4662, 1));
    list.askSlot(peer.get());
    const dltest::HighUser user(0xFFFFFF, 4662);
    EXPECT_FALSE(list.askedRecently(&user));
    EXPECT_EQ(list.count(), 1);
}

TEST_F(RemoteQueueListTest, AskingTwiceKeepsOneEntryAndMovesItsTime) {
    std::unique_ptr<RecordingPeer> peer(peerOf(0x0500007F, 4662, 1));
    list.askSlot(peer.get());
    fakeNow += 1000000;
    list.askSlot(peer.get());
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.find(dltest::testHash(1))->queueTime, 6000000);
    // Now 2700000 ms after the first request but 1700000 ms after the second, so the user is
    // recent only because asking again moved the time.
    fakeNow += 1700000;
    const dltest::HighUser user(0x0500007F, 4662);
    EXPECT_TRUE(list.askedRecently(&user));
    EXPECT_EQ(peer->takeSent().size(), 2u);
}

TEST_F(RemoteQueueListTest, LeavingSendsTheReleaseEvenWhenNeverAsked) {
    std::unique_ptr<RecordingPeer> asked(peerOf(0x0500007F, 4662, 1));
    std::unique_ptr<RecordingPeer> stranger(peerOf(0x0600007F, 4662, 2));
    list.askSlot(asked.get());
    // Takes the slot request out of the record, so that the later check on this peer sees the
    // release alone.
    asked->takeSent();
    list.leave(stranger.get());
    EXPECT_EQ(stranger->takeSent(), std::vector<std::string>{"\x56"});
    EXPECT_EQ(list.count(), 1);
    list.leave(asked.get());
    EXPECT_EQ(asked->takeSent(), std::vector<std::string>{"\x56"});
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.find(dltest::testHash(1)), nullptr);
    // A null connection does nothing.
    list.askSlot(nullptr);
    list.leave(nullptr);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(RemoteQueueListTest, FailedConnectsAndCallbacksDropTheirEntry) {
    std::unique_ptr<RecordingPeer> high(peerOf(0x0500007F, 4662, 1));
    std::unique_ptr<RecordingPeer> low(peerOf(1234, 4662, 2));
    // A low ID means something only together with its server, so removal has to match both values.
    low->getUser()->serverIp = 0x0200007F;
    list.askSlot(high.get());
    list.askSlot(low.get());
    list.removeById(0x0500007F, 4663);     // another port: kept
    list.removeByLowId(0x0300007F, 1234);  // another server: kept
    EXPECT_EQ(list.count(), 2);
    list.removeById(0x0500007F, 4662);
    EXPECT_EQ(list.find(dltest::testHash(1)), nullptr);
    list.removeByLowId(0x0200007F, 1234);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(RemoteQueueListTest, AfterTheClientIdChangesNoUserIsRecent) {
    std::unique_ptr<RecordingPeer> peer(peerOf(0x0500007F, 4662, 1));
    list.askSlot(peer.get());
    list.clear();
    const dltest::HighUser user(0x0500007F, 4662);
    EXPECT_FALSE(list.askedRecently(&user));
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
