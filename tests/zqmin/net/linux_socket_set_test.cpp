/*
 * Checks the array of descriptors that a thread waits on: its growth, its order after removals and
 * the readiness found for a descriptor. The order and capacity cases use plain numbers that are
 * never waited on, so they need no open sockets. The readiness cases use loopback connections and
 * follow the sequence add, wait, check, since check reports what the last wait found.
 */
#include "zqmin/net/linux_socket_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/zqmin/net/LoopbackHelpers.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/net/zq_tcpip_sock.h"

namespace {

std::vector<int> order(const linux_socket_set& set) {
    std::vector<int> out;
    for (int i = 0; i < set.count(); ++i)
        out.push_back(set.descriptor_at(i));
    return out;
}

TEST(LinuxSocketSet, GrowsInStepsOf32AndKeepsOrderOnRemoval) {
    linux_socket_set set;
    EXPECT_EQ(set.capacity(), 0);
    // Descriptors 100 to 131 fill the first step of 32 exactly, and the 33rd entry forces the next
    // one.
    for (int fd = 100; fd < 132; ++fd)
        set.add(fd, ZQ_SOCK_READABLE);
    EXPECT_EQ(set.capacity(), 32);
    set.add(132, ZQ_SOCK_READABLE);
    EXPECT_EQ(set.capacity(), 64);
    EXPECT_EQ(set.count(), 33);

    // Removes from the middle, near the end and at the front, so that entries have to close up in
    // different places.
    set.remove(101);
    set.remove(131);
    set.remove(100);
    std::vector<int> expected;
    for (int fd = 102; fd <= 132; ++fd) {
        if (fd != 131)
            expected.push_back(fd);
    }
    EXPECT_EQ(order(set), expected);
    // The array never shrinks.
    for (int fd = 102; fd <= 132; ++fd)
        set.remove(fd);
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.capacity(), 64);
}

TEST(LinuxSocketSet, CheckOfADescriptorNeverAddedIsZero) {
    linux_socket_set set;
    // Nothing has been added yet, so the lookup must cope with an empty set and with a negative
    // descriptor.
    EXPECT_EQ(set.check(5, 7), 0);
    EXPECT_EQ(set.check(-1, 7), 0);
    set.add(7, 7);
    EXPECT_EQ(set.check(8, 7), 0);
    EXPECT_EQ(set.check(100000, 7), 0);
    set.remove(99);  // unknown: nothing happens
    EXPECT_EQ(set.count(), 1);
}

TEST(LinuxSocketSet, ReportsEachDescriptorsReadinessAfterRemovalsShiftTheArray) {
    loopback::Listener listener;
    int a = loopback::connectTo(listener.port);
    int b = loopback::connectTo(listener.port);
    int c = loopback::connectTo(listener.port);
    int peerA = listener.acceptOne(), peerB = listener.acceptOne(), peerC = listener.acceptOne();
    linux_socket_set set;
    set.add(a, ZQ_SOCK_READABLE);
    set.add(b, ZQ_SOCK_READABLE);
    set.add(c, ZQ_SOCK_READABLE);
    loopback::writeAll(peerC, "c");
    // Gives the byte time to arrive, so that the wait counts it.
    usleep(20000);
    EXPECT_EQ(set.wait(1000), 1);
    EXPECT_EQ(set.check(a, 7), 0);
    EXPECT_EQ(set.check(c, 7), ZQ_SOCK_READABLE);

    set.remove(a);  // c moves down; its entry must still be found
    loopback::writeAll(peerB, "b");
    usleep(20000);
    // The byte sent to c was never read, so c is still ready and counts along with b.
    EXPECT_EQ(set.wait(1000), 2);
    EXPECT_EQ(set.check(b, ZQ_SOCK_READABLE), ZQ_SOCK_READABLE);
    EXPECT_EQ(set.check(c, ZQ_SOCK_READABLE), ZQ_SOCK_READABLE);
    EXPECT_EQ(set.check(c, ZQ_SOCK_WRITABLE), 0);
    EXPECT_EQ(set.check(a, 7), 0);
    for (int fd : {a, b, c, peerA, peerB, peerC})
        close(fd);
}

TEST(LinuxSocketSet, ADuplicateBecomesTheFirstEntryWhenTheFirstIsRemoved) {
    linux_socket_set set;
    set.add(10, ZQ_SOCK_READABLE);
    set.add(11, ZQ_SOCK_READABLE);
    set.add(10, ZQ_SOCK_WRITABLE);
    set.remove(10);
    // One remove takes out the first match alone. From 10, 11, 10 it leaves 11, 10, and the second
    // call takes the other 10.
    EXPECT_EQ(order(set), (std::vector<int>{11, 10}));
    set.remove(10);
    EXPECT_EQ(order(set), (std::vector<int>{11}));
}

TEST(LinuxSocketSet, AClosedSocketLeavesNoStaleEntryBehind) {
    linux_socket_set set;
    zq_tcpip_sock closed(ZQ_SOCK_STREAM);
    ASSERT_TRUE(closed.close());
    // A closed socket has a negative descriptor. Whatever add does with it, the pair of calls must
    // leave no entry behind.
    closed.add_to_set(&set, ZQ_SOCK_READABLE);
    closed.remove_from_set(&set);
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.check(-1, 7), 0);
}

TEST(LinuxSocketSet, WaitTimesOutWithZero) {
    loopback::Listener listener;
    int a = loopback::connectTo(listener.port);
    linux_socket_set set;
    set.add(a, ZQ_SOCK_READABLE);
    // The peer sends nothing and the connection stays open, so there is nothing to read and the
    // wait runs out.
    EXPECT_EQ(set.wait(20), 0);
    close(a);
}

}  // namespace
