/*
 * Exercises the pool's queued additions and removals, its count and its service loop. The first
 * tests leave the pool unstarted and call applyPending() by hand, so the effect of one cycle can
 * be checked step by step; the later ones start the pool, most with a Worker, and wait with
 * eventually() for what other threads do. A Fate declared after the pool is destroyed before it,
 * so connections must be gone by the time a test returns. Hence the closing order: stop the
 * threads, then deleteAll().
 */
#include "framework/SocketPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "framework/Worker.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/pool/PoolTestSupport.h"

namespace {

using nettest::eventually;
using nettest::LoopbackPair;
using pooltest::Fate;
using pooltest::ProbeConnection;

class SocketPoolTest : public nettest::NetFixture {};

TEST_F(SocketPoolTest, AdditionsAreQueuedOnceCountedOnceAndAppliedAtTheEnd) {
    SocketPool pool;
    Fate fate;
    auto* connection = new ProbeConnection(nettest::kLoopback, 4662, fate);
    pool.add(connection);
    pool.add(connection);
    pool.add(nullptr);
    // The count includes queued additions. The repeated pointer and the null added nothing to it.
    EXPECT_EQ(pool.getCount(), 1);
    EXPECT_EQ(fate.addedToSet.load(), 0);  // nothing is applied before the cycle ends
    pool.applyPending();
    EXPECT_EQ(fate.addedToSet.load(), 1);
    EXPECT_EQ(pool.getCount(), 1);
    EXPECT_EQ(ui.text(), "");

    // Asked again once it is on the list: one entry stays, the count is right.
    pool.add(connection);
    // A listed connection may be queued again and is counted twice for now: one listed plus one
    // pending. Applying finds the duplicate, reports it and takes the count back to 1 without a
    // second addToSet().
    EXPECT_EQ(pool.getCount(), 2);
    pool.applyPending();
    EXPECT_EQ(pool.getCount(), 1);
    EXPECT_EQ(ui.text(), "ERROR: connection already on list\n");
    EXPECT_EQ(fate.addedToSet.load(), 1);

    pool.remove(connection);
    // Asking twice must still lead to one deletion, otherwise the same pointer would be freed
    // twice.
    pool.remove(connection);
    EXPECT_EQ(fate.deleted.load(), 0);
    pool.applyPending();
    EXPECT_EQ(fate.deleted.load(), 1);
    EXPECT_EQ(pool.getCount(), 0);
}

TEST_F(SocketPoolTest, RemovalDestroysConnectionsThatNeverReachedTheList) {
    SocketPool pool;
    Fate never;
    Fate both;
    pool.remove(new ProbeConnection(nettest::kLoopback, 1, never));
    auto* added = new ProbeConnection(nettest::kLoopback, 2, both);
    pool.add(added);
    pool.remove(added);
    pool.remove(nullptr);
    pool.applyPending();
    EXPECT_EQ(never.deleted.load(), 1);
    // Added and removed in one cycle: first appended, then destroyed.
    EXPECT_EQ(both.addedToSet.load(), 1);
    EXPECT_EQ(both.deleted.load(), 1);
    EXPECT_EQ(pool.getCount(), 0);
}

TEST_F(SocketPoolTest, DeleteAllDeletesListedAndPendingConnectionsOnce) {
    SocketPool pool;
    Fate listed;
    Fate pending;
    Fate listedAndPending;
    auto* a = new ProbeConnection(nettest::kLoopback, 1, listed);
    auto* c = new ProbeConnection(nettest::kLoopback, 3, listedAndPending);
    pool.add(a);
    pool.add(c);
    pool.applyPending();
    pool.add(new ProbeConnection(nettest::kLoopback, 2, pending));
    pool.add(c);
    // Now a is both listed and waiting for removal, and c is both listed and waiting to be added,
    // so deleteAll() meets each pointer in two places.
    pool.remove(a);
    pool.deleteAll();
    EXPECT_EQ(listed.deleted.load(), 1);
    EXPECT_EQ(pending.deleted.load(), 1);
    EXPECT_EQ(listedAndPending.deleted.load(), 1);
    EXPECT_EQ(pool.getCount(), 0);
    pool.applyPending();  // nothing left to apply
    EXPECT_EQ(listed.deleted.load(), 1);
}

TEST_F(SocketPoolTest, ReadyConnectionIsServicedByAWorkerAndRemovedOnClose) {
    SocketPool pool;
    Worker worker(&pool);
    pool.start();
    worker.start();

    LoopbackPair pair;
    Fate fate;
    auto* connection = new ProbeConnection(std::move(pair.near), &pool, fate);
    pool.add(connection);
    pair.send("hello");
    // Waiting for the first 5 bytes before sending 6 more makes the second text need a service
    // round of its own, giving 11.
    EXPECT_TRUE(eventually([&] { return fate.received().size() == 5; }));
    pair.send(" again");
    EXPECT_TRUE(eventually([&] { return fate.received().size() == 11; }));

    // From here the pool may delete the connection at any moment, so the pointer must not be used
    // again.
    connection->close();
    EXPECT_TRUE(eventually([&] { return fate.deleted.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return pool.getCount() == 0; }));

    worker.stop();
    pool.stop();
    pool.deleteAll();
    EXPECT_EQ(fate.received(), "hello again");
    EXPECT_EQ(fate.deleted.load(), 1);
}

TEST_F(SocketPoolTest, ErrorInACycleIsReportedAndTheLoopGoesOn) {
    ui.verbose = true;
    SocketPool pool;
    Worker worker(&pool);
    pool.start();
    worker.start();

    LoopbackPair pair;
    Fate fate;
    // Set before the connection is added, since the running pool may poll it at once.
    fate.raiseInPoll = true;
    pool.add(new ProbeConnection(std::move(pair.near), &pool, fate));
    pair.send("x");
    EXPECT_TRUE(eventually([&] { return fate.received() == "x"; }));
    worker.stop();
    pool.stop();
    pool.deleteAll();
    EXPECT_EQ(ui.text(), "*** Exception in socketpool::run()\n");
    EXPECT_EQ(fate.deleted.load(), 1);
}

TEST_F(SocketPoolTest, PeerClosingEndsInRemoval) {
    SocketPool pool;
    Worker worker(&pool);
    pool.start();
    worker.start();
    LoopbackPair pair;
    Fate fate;
    pool.add(new ProbeConnection(std::move(pair.near), &pool, fate));
    // Nothing on this side calls close(), so the end has to be noticed through the socket.
    pair.closePeer();
    EXPECT_TRUE(eventually([&] { return fate.deleted.load() == 1; }));
    worker.stop();
    pool.stop();
    pool.deleteAll();
    EXPECT_EQ(pool.getCount(), 0);
}

TEST_F(SocketPoolTest, ManyThreadsAddingAndRemovingKeepTheCountRight) {
    SocketPool pool;
    pool.start();
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::unique_ptr<Fate>> fates;
    for (int i = 0; i < kThreads * kEach; ++i) {
        // Held by pointer because Fate has atomics and a mutex and can be neither copied nor moved
        // when a vector grows.
        fates.push_back(std::make_unique<Fate>());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The index is different for each connection: thread 3 with i = 49 gives 199, the
                // last of 200.
                auto* c = new ProbeConnection(nettest::kLoopback, t * kEach + i,
                                              *fates[static_cast<size_t>(t * kEach + i)]);
                pool.add(c);
                // Even values of i are removed again, 25 of 50 per thread, which leaves 100 of the
                // 200 for deleteAll().
                if (i % 2 == 0) {
                    pool.remove(c);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_TRUE(eventually([&] { return pool.getCount() == kThreads * kEach / 2; }));
    pool.stop();
    pool.deleteAll();
    for (auto& f : fates) {
        EXPECT_EQ(f->deleted.load(), 1);
    }
}

}  // namespace
