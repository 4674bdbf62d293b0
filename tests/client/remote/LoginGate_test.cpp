// The controller logins' turnstile: one password check per interval, waiting
// logins queued up to the bound and the next one refused, abandoned logins
// dropped without a check, and the gate's own thread answering them.
#include "client/remote/LoginGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/framework/NetTestSupport.h"

namespace {

// A gate on a clock the test moves by hand, with a checker that counts its
// calls and accepts the password "right".
class LoginGateTest : public ::testing::Test {
protected:
    LoginGate gate{[this](const char* name, const char* password) {
                       checked.push_back(std::string(name) + "/" + password);
                       return std::string(password) == "right";
                   },
                   [this] { return now.load(); }};
    std::atomic<int64_t> now{1000};
    std::vector<std::string> checked;

    std::shared_ptr<LoginRequest> request(const std::string& name, const std::string& password) {
        return std::make_shared<LoginRequest>(name, password);
    }
};

TEST_F(LoginGateTest, OneCheckPerIntervalAndTheRestWaitTheirTurn) {
    auto first = request("ulvo", "right");
    auto second = request("ulvo", "wrong");
    auto third = request("ulvo", "right");
    ASSERT_TRUE(gate.submit(first));
    ASSERT_TRUE(gate.submit(second));
    ASSERT_TRUE(gate.submit(third));

    EXPECT_TRUE(gate.runDue());
    EXPECT_EQ(first->outcome(), LoginRequest::ACCEPTED);
    // The clock has not moved: however often the gate is asked, no second
    // check runs within the interval.
    for (int i = 0; i < 10; i++)
        EXPECT_FALSE(gate.runDue());
    now += LoginGate::checkInterval - 1;
    EXPECT_FALSE(gate.runDue());
    EXPECT_EQ(gate.checksRun(), 1u);
    EXPECT_EQ(second->outcome(), LoginRequest::WAITING);
    EXPECT_EQ(gate.waiting(), 2u);

    now += 1;
    EXPECT_TRUE(gate.runDue());
    EXPECT_EQ(second->outcome(), LoginRequest::REFUSED);
    EXPECT_FALSE(gate.runDue());
    now += LoginGate::checkInterval;
    EXPECT_TRUE(gate.runDue());
    EXPECT_EQ(third->outcome(), LoginRequest::ACCEPTED);
    EXPECT_EQ(checked, (std::vector<std::string>{"ulvo/right", "ulvo/wrong", "ulvo/right"}));
    // Nothing waits: nothing runs, even when it is due.
    now += LoginGate::checkInterval;
    EXPECT_FALSE(gate.runDue());
    EXPECT_EQ(gate.checksRun(), 3u);
}

TEST_F(LoginGateTest, AtMostFourWaitAndTheFifthIsRefusedUnchecked) {
    std::vector<std::shared_ptr<LoginRequest>> queued;
    for (size_t i = 0; i < LoginGate::maxWaiting; i++) {
        queued.push_back(request("u", "p" + std::to_string(i)));
        EXPECT_TRUE(gate.submit(queued.back())) << i;
    }
    EXPECT_EQ(LoginGate::maxWaiting, 4u);
    auto fifth = request("u", "right");
    EXPECT_FALSE(gate.submit(fifth));
    EXPECT_FALSE(gate.submit(request("u", "right")));
    EXPECT_EQ(gate.waiting(), 4u);
    EXPECT_EQ(gate.checksRun(), 0u);
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(fifth->outcome(), LoginRequest::WAITING);

    // One check frees one place, and only one.
    EXPECT_TRUE(gate.runDue());
    EXPECT_TRUE(gate.submit(request("u", "again")));
    EXPECT_FALSE(gate.submit(request("u", "again")));
    EXPECT_EQ(gate.waiting(), 4u);
    EXPECT_FALSE(gate.submit(nullptr));
}

TEST_F(LoginGateTest, AnAbandonedLoginIsDroppedWithoutACheckAndFreesItsPlace) {
    std::vector<std::shared_ptr<LoginRequest>> queued;
    for (int i = 0; i < 4; i++) {
        queued.push_back(request("u", "p" + std::to_string(i)));
        ASSERT_TRUE(gate.submit(queued.back()));
    }
    queued[0]->abandon();
    queued[2]->abandon();
    EXPECT_EQ(gate.waiting(), 2u);
    EXPECT_TRUE(gate.submit(request("u", "late")));
    EXPECT_TRUE(gate.runDue());
    now += LoginGate::checkInterval;
    EXPECT_TRUE(gate.runDue());
    now += LoginGate::checkInterval;
    EXPECT_TRUE(gate.runDue());
    now += LoginGate::checkInterval;
    EXPECT_FALSE(gate.runDue());
    EXPECT_EQ(checked, (std::vector<std::string>{"u/p1", "u/p3", "u/late"}));
    EXPECT_EQ(queued[0]->outcome(), LoginRequest::WAITING);
}

TEST(LoginGateThread, TheGatesThreadAnswersEveryQueuedLoginInTurn) {
    std::atomic<int> checks{0};
    LoginGate gate(
        [&](const char*, const char* password) {
            checks++;
            return std::string(password) == "right";
        },
        [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        });
    gate.start();
    auto right = std::make_shared<LoginRequest>("u", "right");
    auto wrong = std::make_shared<LoginRequest>("u", "wrong");
    ASSERT_TRUE(gate.submit(right));
    ASSERT_TRUE(gate.submit(wrong));
    EXPECT_TRUE(nettest::eventually([&] { return wrong->outcome() != LoginRequest::WAITING; }));
    EXPECT_EQ(right->outcome(), LoginRequest::ACCEPTED);
    EXPECT_EQ(wrong->outcome(), LoginRequest::REFUSED);
    EXPECT_EQ(checks.load(), 2);
}

}  // namespace
