// The upload queue's waiting times past 2^31 ms since the start: a user
// queued just before that mark and served just after it has waited two
// seconds, not minus 24.8 days; one queued longer ago than the entry
// lifetime is still dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/NetworkGlobals.h"
#include "tests/client/upload/UploadTestSupport.h"

namespace {

using uploadtest::FakeClock;
using uploadtest::ProbePeer;
using uploadtest::ReachScript;

constexpr int64_t kPast31 = int64_t(1) << 31;

class UploadPoolClockTest : public uploadtest::UploadFixture {
protected:
    std::vector<std::unique_ptr<ProbePeer>> ask(int first, int last) {
        std::vector<std::unique_ptr<ProbePeer>> peers;
        for (int n = first; n <= last; ++n) {
            peers.push_back(std::make_unique<ProbePeer>(n));
            uploadPool.requestSlot(peers.back().get());
        }
        return peers;
    }
};

TEST_F(UploadPoolClockTest, WaitingTimesStayRightAcrossTheThirtyOneBitMark) {
    ReachScript::result = 1;
    auto slotted = ask(1, 2);
    FakeClock::now = kPast31 - 1000;
    auto queuedEarly = ask(3, 3);
    auto queuedToo = ask(4, 4);
    // Two seconds later, past the mark: user 3 gets the freed slot.
    FakeClock::now = kPast31 + 1000;
    uploadPool.cancel(slotted[0].get());
    EXPECT_EQ(queued(), std::vector<int>{4});
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user2", "user3"}));
    // The entry lifetime later user 4 is stale and dropped.
    FakeClock::now = kPast31 - 1000 + UploadPool::queueEntryLifetimeMs;
    uploadPool.cancel(slotted[1].get());
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user2", "user3"}));
}

TEST_F(UploadPoolClockTest, TheProgramsClockAfterTwentyFiveDaysServesTheQueue) {
    uploadPool.setClock(nullptr);
    const zq_time saved = programStartTime;
    programStartTime.seconds -= 25 * 86400;
    ReachScript::result = 1;
    auto slotted = ask(1, 2);
    auto waiting = ask(3, 3);
    uploadPool.cancel(slotted[0].get());
    EXPECT_EQ(queued(), std::vector<int>{});
    EXPECT_EQ(ui.slotNames, (std::vector<std::string>{"user1", "user2", "user3"}));
    programStartTime = saved;
}

}  // namespace
