// The remote queue list's recency past 2^31 ms since the start: a client
// that has run for more than 24.8 days still tells a recent request from an
// old one, also when the two lie on either side of that mark.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "client/download/RemoteQueueList.h"
#include "framework/NetworkGlobals.h"
#include "tests/client/download/DownloadTestSupport.h"

namespace {

constexpr int64_t kPast31 = int64_t(1) << 31;
int64_t clockNow = 0;
int64_t lateClock() {
    return clockNow;
}

TEST(RemoteQueueListClock, RecencyHoldsAcrossTheThirtyOneBitMark) {
    RemoteQueueList list;
    list.setClock(lateClock);
    std::unique_ptr<dltest::RecordingPeer> peer(new dltest::RecordingPeer(0x0500007F, 4662));
    peer->getUser()->hash = dltest::testHash(1);
    clockNow = kPast31 - 1000;
    list.askSlot(peer.get());
    const dltest::HighUser user(0x0500007F, 4662);
    struct Row {
        int64_t at;
        bool recent;
    } rows[] = {{kPast31 - 1000, true},
                {kPast31 + 1000, true},
                {kPast31 - 1000 + 1799999, true},
                {kPast31 - 1000 + 1800000, false},
                {kPast31 * 4, false}};
    for (const Row& row : rows) {
        clockNow = row.at;
        EXPECT_EQ(list.askedRecently(&user), row.recent) << row.at;
    }
}

TEST(RemoteQueueListClock, TheProgramsClockCountsPastTwentyFiveDays) {
    // The start put 25 days back: the real clock reads more than 2^31 ms.
    const zq_time saved = programStartTime;
    programStartTime.seconds -= 25 * 86400;
    RemoteQueueList list;
    std::unique_ptr<dltest::RecordingPeer> peer(new dltest::RecordingPeer(0x0500007F, 4662));
    peer->getUser()->hash = dltest::testHash(2);
    list.askSlot(peer.get());
    EXPECT_GE(list.find(dltest::testHash(2))->queueTime, int64_t(25) * 86400 * 1000);
    const dltest::HighUser user(0x0500007F, 4662);
    EXPECT_TRUE(list.askedRecently(&user));
    programStartTime = saved;
}

}  // namespace
