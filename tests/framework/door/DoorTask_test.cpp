/*
 * Checks how a listening door in a socket pool turns incoming loopback connections into pool
 * members. TestDoor decides through its flags whether a connection is allowed, refused or ends in
 * an error, and counts the connections it made. The tests run no accept loop: they connect as a
 * client, then wait with a bound for the door's counter, the pool's count or the closing of their
 * own end. The text collected by ui shows what a user would have been told.
 */
#include "framework/DoorTask.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "framework/SocketPool.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/ServicingPool.h"
#include "tests/support/TestSupport.h"
#include "zqmin/zq_error.h"

namespace {

using nettest::eventually;

// Uses the counter only while being constructed and keeps no reference to it, so a connection does
// not depend on the door afterwards.
class Accepted : public Connection {
public:
    Accepted(std::unique_ptr<zq_socket> socket, SocketPool* pool, std::atomic<int>& made)
        : Connection(std::move(socket), pool) {
        made++;
    }
};

// Makes plain connections while allowed to.
class TestDoor : public DoorTask {
public:
    TestDoor(SocketPool* pool, int port) : DoorTask(pool, port) {}
    bool canAccept() override { return allow; }
    Connection* makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) override {
        // exchange() clears the flag as it reads it, so one accept fails and the next succeeds
        // without the test stepping in.
        if (raise.exchange(false)) {
            ZQ_ERROR("cannot make connection");
        }
        return new Accepted(std::move(socket), pool, made);
    }

    std::atomic<bool> allow{true};
    std::atomic<bool> raise{false};
    std::atomic<int> made{0};
};

class DoorTaskTest : public nettest::ServicingPoolFixture {
protected:
    // True when the peer's end sees its connection closed within a bound.
    static bool closedByDoor(int fd) {
        pollfd p{fd, POLLIN, 0};
        // A result of 0 means that five seconds passed without an event, and -1 that poll()
        // failed; neither counts as closed.
        if (::poll(&p, 1, 5000) != 1) {
            return false;
        }
        char c;
        // Zero bytes from a readable stream socket means that the peer closed it in order.
        // Received data or an error gives false.
        return ::recv(fd, &c, 1, 0) == 0;
    }
};

TEST_F(DoorTaskTest, AcceptsConnectionsIntoThePool) {
    const int port = testsupport::freeLoopbackPort();
    // On the heap because the pool holds the door after listen(), and the fixture's pool outlives
    // the local variables of this test.
    auto* door = new TestDoor(&pool, port);
    door->listen(500);
    door->listen(500);  // a second listen opens nothing more
    EXPECT_EQ(pool.getCount(), 1);
    const int a = nettest::connectLoopback(port);
    const int b = nettest::connectLoopback(port);
    EXPECT_TRUE(eventually([&] { return door->made.load() == 2; }));
    // The door itself counts as one member, so two connections make three.
    EXPECT_TRUE(eventually([&] { return pool.getCount() == 3; }));
    EXPECT_EQ(ui.text(), "");
    ::close(a);
    ::close(b);
}

TEST_F(DoorTaskTest, RefusingDoorClosesEachSocketAndKeepsListening) {
    const int port = testsupport::freeLoopbackPort();
    auto* door = new TestDoor(&pool, port);
    door->allow = false;
    door->listen(500);
    // Several attempts in a row show that one refusal does not end the listening.
    for (int i = 0; i < 3; ++i) {
        const int fd = nettest::connectLoopback(port);
        EXPECT_TRUE(closedByDoor(fd)) << "attempt " << i;
        ::close(fd);
    }
    EXPECT_EQ(door->made.load(), 0);
    door->allow = true;
    const int fd = nettest::connectLoopback(port);
    EXPECT_TRUE(eventually([&] { return door->made.load() == 1; }));
    // The door and the one accepted connection: the three refused sockets left nothing behind in
    // the pool.
    EXPECT_EQ(pool.getCount(), 2);
    ::close(fd);
}

TEST_F(DoorTaskTest, ErrorWhileAcceptingIsReportedAndTheDoorStaysOpen) {
    ui.verbose = true;
    const int port = testsupport::freeLoopbackPort();
    auto* door = new TestDoor(&pool, port);
    door->raise = true;
    door->listen(500);
    const int first = nettest::connectLoopback(port);
    // The accepted socket went with the error: its peer sees it closed.
    EXPECT_TRUE(closedByDoor(first));
    const int second = nettest::connectLoopback(port);
    EXPECT_TRUE(eventually([&] { return door->made.load() == 1; }));
    // The exact text also shows that the error was reported once and that the second connection
    // added nothing.
    EXPECT_EQ(ui.text(), "*** Exception in Door\n");
    ::close(first);
    ::close(second);
}

TEST_F(DoorTaskTest, PortInUsePrintsTheLineAndStaysOutOfThePool) {
    int port = 0;
    const int taken = nettest::listenLoopback(&port);
    // Bound to every address like the door, so the port is really in use.
    ::close(taken);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The zeroed address leaves sin_addr at 0, which is INADDR_ANY.
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // A local door will do here, since a failed listen() leaves it out of the pool.
    TestDoor door(&pool, port);
    door.listen(500);
    EXPECT_EQ(ui.text(),
              "Can't Listen for connections. Please adjust your proxy settings in the options "
              "tab.\n");
    EXPECT_EQ(pool.getCount(), 0);
    EXPECT_FALSE(door.hasSocket());
    ::close(fd);
}

}  // namespace
