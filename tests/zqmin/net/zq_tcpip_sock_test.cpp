/*
 * Drives zq_tcpip_sock over loopback against raw descriptors, to pin down its return values, its
 * readiness flags and what closing does. On a stream, read answers 0 for nothing yet and -1 for
 * the end; on a datagram socket 0 is an empty datagram, and read_from answers -1 when nothing
 * waits. A wait without a progress object gives the ready flags, or 0 on time-out, while one with
 * progress gives 1. Delivery between the two ends takes time even on loopback, so the tests wait
 * for readiness before they read.
 */
#include "zqmin/net/zq_tcpip_sock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/zqmin/net/LoopbackHelpers.h"
#include "zqmin/net/linux_socket_set.h"
#include "zqmin/net/zq_progress.h"
#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/string/zq_str.h"

namespace {

// A connected pair: ours (a zq_tcpip_sock) and the raw far end.
struct Pair {
    loopback::Listener listener;
    std::unique_ptr<zq_tcpip_sock> ours;
    // -1 means already closed. A test that closes this end itself must store -1, or the destructor
    // would close the number again, perhaps after another socket has taken it.
    int theirs = -1;
    Pair() {
        ours = std::make_unique<zq_tcpip_sock>(ZQ_SOCK_STREAM);
        // ASSERT macros cannot be used in a constructor because they return, so a failed connect
        // is recorded and construction goes on.
        EXPECT_TRUE(ours->connect(loopback::address(listener.port)));
        theirs = listener.acceptOne();
    }
    ~Pair() {
        if (theirs >= 0)
            close(theirs);
    }
};

TEST(TcpipSock, ReadReportsWouldBlockAsZeroAndEndOfStreamAsMinusOne) {
    Pair p;
    p.ours->set_blocking(false);
    char buf[16];
    EXPECT_EQ(p.ours->read(buf, sizeof buf), 0);

    loopback::writeAll(p.theirs, "hello");
    // Masked, because other flags may be set along with readable.
    ASSERT_EQ(p.ours->wait(ZQ_SOCK_READABLE, 2000, nullptr) & ZQ_SOCK_READABLE, ZQ_SOCK_READABLE);
    EXPECT_EQ(p.ours->read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    close(p.theirs);
    p.theirs = -1;
    // The peer's close also counts as ready, and any flag will do here. The read then turns end of
    // stream into -1, leaving 0 free to mean that nothing has come yet.
    ASSERT_NE(p.ours->wait(ZQ_SOCK_READABLE, 2000, nullptr), 0);
    EXPECT_EQ(p.ours->read(buf, sizeof buf), -1);
}

TEST(TcpipSock, WriteReachesThePeerAndFailsWithoutSignalOnceItHasGone) {
    Pair p;
    EXPECT_EQ(p.ours->write("abc", 3), 3);
    EXPECT_EQ(loopback::readSome(p.theirs, 3), "abc");

    close(p.theirs);
    p.theirs = -1;
    // The first send may still be taken by the kernel; after the reset every
    // send fails, and none of them raises SIGPIPE.
    std::string block(65536, 'x');
    // At most 50 rounds with 10 ms between them, about half a second for the reset to arrive. If
    // no send fails by then, result is not negative and the check below fails.
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = p.ours->write(block.data(), static_cast<unsigned>(block.size()));
        if (result >= 0)
            usleep(10000);
    }
    EXPECT_EQ(result, -1);
}

TEST(TcpipSock, CloseTwiceAnswersFalseTheSecondTime) {
    zq_tcpip_sock s(ZQ_SOCK_STREAM);
    ASSERT_FALSE(s.creation_failed());
    EXPECT_TRUE(s.close());
    EXPECT_FALSE(s.close());
    EXPECT_TRUE(s.is_closed());
    // A negative descriptor keeps later calls from acting on a number the system may have given to
    // another socket.
    EXPECT_LT(s.get_descriptor(), 0);
}

TEST(TcpipSock, CallsOnAClosedSocketPrintTheirCanceledLines) {
    zq_tcpip_sock s(ZQ_SOCK_STREAM);
    s.close();
    std::unique_ptr<zq_socket> accepted;
    // Capture starts after close, so the text comes from these three calls alone. They leave two
    // lines: connect fails without printing, and poll_once answers 0 as it does on a time-out.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.accept(accepted));
    EXPECT_EQ(s.poll_once(ZQ_SOCK_READABLE, 10), 0);
    EXPECT_FALSE(s.connect(loopback::address(1)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "accept canceled\nselect canceled\n");
    EXPECT_EQ(accepted, nullptr);
}

TEST(TcpipSock, AcceptGivesAStreamSocketOverTheNewConnection) {
    zq_tcpip_sock server(ZQ_SOCK_STREAM);
    int fd = server.get_descriptor();
    sockaddr_in a = loopback::address(0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    // The socket was bound to port 0, so the port the kernel chose must be asked for.
    std::unique_ptr<zq_address> local = server.get_local_address();
    int port = local->get_port();

    // The client connects first and waits in the backlog, so the blocking accept has something to
    // take.
    int client = loopback::connectTo(port);
    ASSERT_GE(client, 0);
    std::unique_ptr<zq_socket> accepted;
    ASSERT_TRUE(server.accept(accepted));
    ASSERT_NE(accepted, nullptr);
    loopback::writeAll(client, "x");
    char c = 0;
    ASSERT_NE(accepted->wait(ZQ_SOCK_READABLE, 2000, nullptr), 0);
    EXPECT_EQ(accepted->read(&c, 1), 1);
    EXPECT_EQ(c, 'x');
    std::unique_ptr<zq_address> remote = accepted->get_remote_address();
    ASSERT_NE(remote, nullptr);
    // equals ignores the port, so 0 matches whatever port the client was given.
    EXPECT_TRUE(remote->equals(zq_tcpip_address(loopback::ip(), 0)));
    close(client);
}

TEST(TcpipSock, NonBlockingAcceptWithNothingWaitingFails) {
    zq_tcpip_sock server(ZQ_SOCK_STREAM);
    int fd = server.get_descriptor();
    sockaddr_in a = loopback::address(0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    // No client ever connects here, so a blocking accept would hang the test.
    server.set_blocking(false);
    std::unique_ptr<zq_socket> accepted;
    EXPECT_FALSE(server.accept(accepted));
}

TEST(TcpipSock, ConnectToAClosedPortFails) {
    int port;
    {
        loopback::Listener gone;
        port = gone.port;
    }
    zq_tcpip_sock s(ZQ_SOCK_STREAM);
    EXPECT_FALSE(s.connect(loopback::address(port)));
}

TEST(TcpipSock, ConnectKeepsTheSocketsBlockingMode) {
    loopback::Listener listener;
    zq_tcpip_sock s(ZQ_SOCK_STREAM);
    ASSERT_TRUE(s.connect(loopback::address(listener.port)));
    // If connect left O_NONBLOCK set, a later read meant to block would return early with 0.
    EXPECT_EQ(fcntl(s.get_descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(TcpipSock, DatagramsTravelWithTheirSenderAndEmptyOnesReadAsZero) {
    zq_tcpip_sock a(ZQ_SOCK_DATAGRAM), b(ZQ_SOCK_DATAGRAM);
    sockaddr_in any = loopback::address(0);
    ASSERT_EQ(bind(b.get_descriptor(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    std::unique_ptr<zq_address> where = b.get_local_address();
    zq_tcpip_address to(loopback::ip(), where->get_port());

    // a is never bound by hand: the kernel gives it a port at this first send. Its local address
    // is therefore asked for only afterwards, when it is compared with the sender's.
    EXPECT_EQ(a.write_to("ping", 4, to), 4);
    ASSERT_EQ(b.wait(ZQ_SOCK_READABLE, 2000, nullptr) & ZQ_SOCK_READABLE, ZQ_SOCK_READABLE);
    char buf[16];
    std::unique_ptr<zq_address> sender;
    EXPECT_EQ(b.read_from(buf, sizeof buf, &sender), 4);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->get_port(), a.get_local_address()->get_port());

    b.set_blocking(false);
    EXPECT_EQ(b.read_from(buf, sizeof buf, nullptr), -1);  // nothing waiting

    EXPECT_EQ(a.write_to("", 0, to), 0);
    // The non-zero wait proves that a datagram has arrived, so the 0 from read is its length and
    // not a sign of an empty queue.
    ASSERT_NE(b.wait(ZQ_SOCK_READABLE, 2000, nullptr), 0);
    EXPECT_EQ(b.read(buf, sizeof buf), 0);
}

TEST(TcpipSock, ReadinessHoldsOnlyTheThreeFlags) {
    Pair p;
    close(p.theirs);  // the peer's hang-up must not leak as another bit
    p.theirs = -1;
    usleep(20000);
    int ready = p.ours->poll_once(ZQ_SOCK_READABLE | ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 1000);
    EXPECT_NE(ready, 0);
    // The mask 7 covers the three lowest bits. A raw POLLHUP, 0x10 on Linux, would survive & ~7
    // and fail here.
    EXPECT_EQ(ready & ~7, 0);
    linux_socket_set set;
    p.ours->add_to_set(&set, 7);
    // check_in_set reads what the set's wait has found, so the wait must come first.
    ASSERT_GE(set.wait(1000), 1);
    int checked = p.ours->check_in_set(&set, 7);
    EXPECT_NE(checked, 0);
    EXPECT_EQ(checked & ~7, 0);
    // The socket is ready, yet asking for no flags must give 0.
    EXPECT_EQ(p.ours->check_in_set(&set, 0), 0);
}

TEST(TcpipSock, WaitTimesOutWithNothingToRead) {
    Pair p;
    EXPECT_EQ(p.ours->wait(ZQ_SOCK_READABLE, 50, nullptr), 0);
}

// Answering true lets the wait go on, so the counter sees the reports right up to the time-out.
struct CountingProgress : zq_progress {
    int reports = 0;
    float last = 0;
    bool progress(float fraction) override {
        ++reports;
        last = fraction;
        return true;
    }
    void status(const zq_str&) override {}
};

TEST(TcpipSock, WaitWithProgressReportsUntilTheTimeOutAndAnswersOneWhenReady) {
    Pair p;
    CountingProgress progress;
    EXPECT_EQ(p.ours->wait(ZQ_SOCK_READABLE, 250, &progress), 0);
    EXPECT_GE(progress.reports, 2);
    // The last fraction is 1 only if the whole 250 ms was reported as used up.
    EXPECT_FLOAT_EQ(progress.last, 1.0f);

    loopback::writeAll(p.theirs, "z");
    EXPECT_EQ(p.ours->wait(ZQ_SOCK_READABLE, 2000, &progress), 1);
}

TEST(TcpipSock, ASocketClosedAfterJoiningASetIsStillTakenOut) {
    linux_socket_set set;
    zq_tcpip_sock s(ZQ_SOCK_STREAM);
    // Saved now, because get_descriptor is negative after close while the set knew the socket by
    // this number.
    int fd = s.get_descriptor();
    s.add_to_set(&set, 1);
    s.close();
    // An entry left behind would later be mistaken for a new socket that received the same
    // descriptor number.
    s.remove_from_set(&set);
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.check(fd, 7), 0);
}

}  // namespace

namespace {

// Without the initialisers (no SIGALRM handler) close still ends a blocked
// accept: the shutdown alone wakes it.
TEST(TcpipSock, CloseEndsABlockedAcceptWithoutTheAlarmHandler) {
    zq_tcpip_sock server(ZQ_SOCK_STREAM);
    sockaddr_in a = loopback::address(0);
    ASSERT_EQ(bind(server.get_descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(server.get_descriptor(), 4), 0);
    // Starts true, so the false checked at the end can only come from accept having returned.
    std::atomic<bool> result{true};
    std::thread blocked([&] {
        std::unique_ptr<zq_socket> accepted;
        result = server.accept(accepted);
    });
    // Gives the thread time to block in accept. If it is slower than that, accept finds a closed
    // socket and fails as well, so the outcome is the same.
    usleep(20000);
    EXPECT_TRUE(server.close());
    // The thread uses server and result by reference, so it must end before either is read or
    // destroyed.
    blocked.join();
    EXPECT_FALSE(result);
    EXPECT_LT(server.get_descriptor(), 0);
}

}  // namespace
