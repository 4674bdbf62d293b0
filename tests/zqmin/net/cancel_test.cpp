// Closing a socket from another thread cancels a blocked accept, poll or
// connect on it, whatever the moment of the close: before the call, while it
// is blocked, or as it starts. Each case is repeated with random delays.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "tests/zqmin/net/LoopbackHelpers.h"
#include "zqmin/init/zq_init.h"
#include "zqmin/net/tcp_initer.h"
#include "zqmin/net/zq_tcpip_sock.h"

namespace {

constexpr int kRounds = 25;

// With the initialisers run, close also interrupts the blocked thread.
void initialiseOnce() {
    static bool done = (zq_init(), true);
    (void)done;
}

int randomDelayUs() {
    static std::mt19937 random(std::random_device{}());
    return std::uniform_int_distribution<int>(0, 15000)(random);
}

std::unique_ptr<zq_tcpip_sock> listeningSocket() {
    auto s = std::make_unique<zq_tcpip_sock>(ZQ_SOCK_STREAM);
    sockaddr_in a = loopback::address(0);
    EXPECT_EQ(bind(s->get_descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s->get_descriptor(), 4), 0);
    return s;
}

// Runs call on another thread, closes the socket after a random delay, and
// checks that the call ended with failure and the socket is closed.
template <typename Call>
void cancelAfterRandomDelay(zq_tcpip_sock& socket, Call call) {
    std::atomic<bool> finished{false};
    std::atomic<bool> succeeded{true};
    std::thread blocked([&] {
        succeeded = call();
        finished = true;
    });
    usleep(static_cast<useconds_t>(randomDelayUs()));
    EXPECT_TRUE(socket.close());
    blocked.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(socket.is_closed());
    EXPECT_LT(socket.get_descriptor(), 0);
}

TEST(Cancel, TheInitialisersInstallTheAlarmHandler) {
    initialiseOnce();
    EXPECT_TRUE(tcp_initer::handler_installed());
    EXPECT_EQ(tcp_initer::current_call(), nullptr);
}

TEST(Cancel, CloseEndsABlockedAccept) {
    initialiseOnce();
    for (int round = 0; round < kRounds; ++round) {
        auto server = listeningSocket();
        cancelAfterRandomDelay(*server, [&] {
            std::unique_ptr<zq_socket> accepted;
            return server->accept(accepted);
        });
    }
}

TEST(Cancel, CloseEndsABlockedPoll) {
    initialiseOnce();
    loopback::Listener listener;
    for (int round = 0; round < kRounds; ++round) {
        zq_tcpip_sock s(ZQ_SOCK_STREAM);
        ASSERT_TRUE(s.connect(loopback::address(listener.port)));
        int peer = listener.acceptOne();
        cancelAfterRandomDelay(s, [&] { return s.poll_once(ZQ_SOCK_READABLE, -1) != 0; });
        close(peer);
    }
}

TEST(Cancel, CloseEndsAConnectThatHangs) {
    initialiseOnce();
    loopback::FullBacklog full;
    for (int round = 0; round < kRounds; ++round) {
        zq_tcpip_sock s(ZQ_SOCK_STREAM);
        cancelAfterRandomDelay(s, [&] { return s.connect(loopback::address(full.listener.port)); });
    }
}

TEST(Cancel, CloseEndsAWaitOnADatagramSocket) {
    initialiseOnce();
    for (int round = 0; round < 5; ++round) {
        zq_tcpip_sock s(ZQ_SOCK_DATAGRAM);
        sockaddr_in a = loopback::address(0);
        ASSERT_EQ(bind(s.get_descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        cancelAfterRandomDelay(s, [&] { return s.wait(ZQ_SOCK_READABLE, -1, nullptr) != 0; });
    }
}

TEST(Cancel, DeletingASocketWaitsForTheCancelledCallToReturn) {
    initialiseOnce();
    for (int round = 0; round < 10; ++round) {
        auto server = listeningSocket();
        zq_tcpip_sock* raw = server.get();
        std::atomic<bool> result{true};
        std::thread blocked([&] {
            std::unique_ptr<zq_socket> accepted;
            result = raw->accept(accepted);
        });
        // The accept must have begun: deleting a socket that a thread is
        // about to use is the caller's fault, not a cancellation.
        usleep(static_cast<useconds_t>(20000 + randomDelayUs()));
        server.reset();  // closes, then waits until the accept is out
        blocked.join();
        EXPECT_FALSE(result);
    }
}

TEST(Cancel, ASecondCloseOfABlockedSocketAnswersFalse) {
    initialiseOnce();
    auto server = listeningSocket();
    std::thread blocked([&] {
        std::unique_ptr<zq_socket> accepted;
        server->accept(accepted);
    });
    usleep(20000);
    EXPECT_TRUE(server->close());
    EXPECT_FALSE(server->close());
    blocked.join();
}

}  // namespace
