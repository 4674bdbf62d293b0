/*
 * Drives the registry that lets one dial at a time be pending for an address and port. Each test
 * hands ProbeConnections to connect, which queues a task on a SocketPool; the task then runs on
 * the test's own thread through runQueued, or on a Worker. A stub in globalProtocol counts lookups
 * and dials and can make the lookup fail. The outcome is read from a Fate, which the test owns and
 * which must outlive the connection that reports to it.
 */
#include "framework/ConnectList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/ConnectTask.h"
#include "framework/NetworkGlobals.h"
#include "framework/Worker.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/pool/PoolTestSupport.h"
#include "tests/support/TestSupport.h"
#include "zqmin/net/zq_host_info.h"
#include "zqmin/zq_error.h"

namespace {

using nettest::eventually;
using pooltest::Fate;
using pooltest::ProbeConnection;

// Stands in for the installed protocol: counts dials and can refuse to
// resolve or raise the base library's error while resolving.
class StubProtocol : public nettest::DelegatingProtocol {
public:
    const char* name() const override { return "stub"; }
    std::unique_ptr<zq_address> name_to_address(const zq_str& name, int a, int b) override {
        // Counted before either failure, so a lookup that raises or finds nothing still shows up
        // in the count.
        lookups++;
        if (raise) {
            ZQ_ERROR("lookup failed");
        }
        if (unresolvable) {
            return nullptr;
        }
        return real->name_to_address(name, a, b);
    }
    std::unique_ptr<zq_socket> connect(const zq_address& address, int type,
                                       bool blocking) override {
        dials++;
        return real->connect(address, type, blocking);
    }

    // Atomic because a Worker may dial on its own thread while the test reads the counts.
    std::atomic<int> lookups{0};
    std::atomic<int> dials{0};
    // Plain flags are enough: the tests that set them run their dials on the same thread.
    bool unresolvable = false;
    bool raise = false;
};

class ConnectListTest : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        saved = globalProtocol;
        globalProtocol = &stub;
    }
    void TearDown() override {
        // Put back before the base teardown, since stub is a member and dies with the fixture.
        globalProtocol = saved;
        NetFixture::TearDown();
    }

    // Runs every task queued on pool, on this thread.
    static void runQueued(SocketPool& pool) {
        // Where no Worker is started, a dial stays pending until this loop runs, which lets a test
        // look at the state between acceptance and dial. A null task means the queue is empty.
        while (Task* task = pool.getTask()) {
            task->doTask(&pool);
        }
    }

    StubProtocol stub;
    zq_protocol* saved = nullptr;
};

// A loopback port nothing listens on.
int closedPort() {
    return testsupport::freeLoopbackPort();
}

TEST_F(ConnectListTest, SecondConnectToAPendingPairIsRefusedAndLeftToTheCaller) {
    ConnectList registry;
    SocketPool pool;
    const int port = closedPort();
    Fate first;
    Fate second;
    // An accepted connection is no longer the caller's: after the failed dial it has been deleted
    // once, with no delete here. A refused one stays with the caller, hence the delete below.
    ASSERT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, port, first)));
    auto* refused = new ProbeConnection(nettest::kLoopback, port, second);
    EXPECT_FALSE(registry.connect(&pool, refused));
    // Refused: nothing queued for it, and it was not deleted under our feet.
    EXPECT_EQ(second.deleted.load(), 0);
    delete refused;

    runQueued(pool);
    EXPECT_EQ(first.failed.load(), 1);  // nothing listens there
    EXPECT_EQ(first.deleted.load(), 1);

    // The first dial is over: the pair may be dialled again.
    Fate third;
    EXPECT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, port, third)));
    runQueued(pool);
    EXPECT_EQ(third.failed.load(), 1);
    // A null connection counts as success but queues nothing.
    EXPECT_TRUE(registry.connect(&pool, nullptr));
    EXPECT_EQ(pool.getTask(), nullptr);
}

TEST_F(ConnectListTest, SameAddressOtherPortIsDialledInParallel) {
    ConnectList registry;
    SocketPool pool;
    Fate a;
    Fate b;
    const int port = closedPort();
    EXPECT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, port, a)));
    // Flipping the lowest bit gives a neighbouring port that surely differs, for example 40000 and
    // 40001 in either direction.
    EXPECT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, port ^ 1, b)));
    runQueued(pool);
    // Both were dialled, whatever answered at those ports.
    EXPECT_EQ(stub.dials.load(), 2);
    // The second port is not known to be closed, so the sum accepts connected or failed for either
    // connection.
    EXPECT_EQ(a.failed.load() + a.connected.load() + b.failed.load() + b.connected.load(), 2);
    // A connection that did get through is in the pool by now and has to be deleted while its Fate
    // still exists.
    pool.deleteAll();
}

TEST_F(ConnectListTest, ClientIdsAreNeverDialled) {
    ConnectList registry;
    SocketPool pool;
    // 0x00FFFFFF is the highest client ID; 0x7F would be 127.0.0.0.
    for (uint32_t id : {0x7Fu, 0x00FFFFFFu, 0u}) {
        Fate fate;
        // connect accepts the ID; the failure is reported when the task runs, not through the
        // return value.
        ASSERT_TRUE(registry.connect(&pool, new ProbeConnection(id, 4662, fate)));
        runQueued(pool);
        EXPECT_EQ(fate.failed.load(), 1);
        EXPECT_EQ(fate.connected.load(), 0);
    }
    EXPECT_EQ(stub.lookups.load(), 0);
    EXPECT_EQ(stub.dials.load(), 0);
}

TEST_F(ConnectListTest, UnresolvableAddressEndsInConnectFailedWithoutADial) {
    stub.unresolvable = true;
    ConnectList registry;
    SocketPool pool;
    Fate fate;
    ASSERT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, 4662, fate)));
    runQueued(pool);
    EXPECT_EQ(stub.lookups.load(), 1);
    EXPECT_EQ(stub.dials.load(), 0);
    EXPECT_EQ(fate.failed.load(), 1);
    // A name that does not resolve fails silently, unlike an error raised during the lookup, which
    // prints a line.
    EXPECT_EQ(ui.text(), "");
}

TEST_F(ConnectListTest, ErrorWhileDiallingPrintsItsLineAndFails) {
    stub.raise = true;
    ConnectList registry;
    SocketPool pool;
    Fate fate;
    ASSERT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, 4662, fate)));
    // The raised error must be caught inside the task, or it would escape this call and no failure
    // would be counted.
    runQueued(pool);
    EXPECT_EQ(fate.failed.load(), 1);
    EXPECT_EQ(ui.text(), "Exception during connection: Your client could be out of date.\n");
    // The registry forgot the task.
    Fate again;
    EXPECT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, 4662, again)));
    // Drains the second task while again is still alive; an unresolvable address ends it without a
    // dial.
    stub.raise = false;
    stub.unresolvable = true;
    runQueued(pool);
}

TEST_F(ConnectListTest, SuccessfulDialHandsTheSocketOverAndJoinsThePool) {
    int port = 0;
    // No accept call is needed: the kernel completes the handshake for a listening socket, so the
    // dial succeeds on one thread.
    const int listener = nettest::listenLoopback(&port);
    ConnectList registry;
    SocketPool pool;
    Fate fate;
    ASSERT_TRUE(registry.connect(&pool, new ProbeConnection(nettest::kLoopback, port, fate)));
    runQueued(pool);
    EXPECT_EQ(fate.connected.load(), 1);
    EXPECT_TRUE(fate.hadSocket.load());
    EXPECT_EQ(fate.failed.load(), 0);
    EXPECT_EQ(pool.getCount(), 1);
    EXPECT_EQ(stub.dials.load(), 1);
    // A connected probe stays in the pool until this call, which accounts for the single deletion
    // checked next.
    pool.deleteAll();
    EXPECT_EQ(fate.deleted.load(), 1);
    ::close(listener);
}

TEST_F(ConnectListTest, WorkerDialsQueuedConnectsAndTheRegistryEmpties) {
    int port = 0;
    const int listener = nettest::listenLoopback(&port);
    SocketPool pool;
    Worker worker(&pool);
    pool.start();
    worker.start();
    Fate fate;
    ASSERT_TRUE(
        connectRegistry.connect(&pool, new ProbeConnection(nettest::kLoopback, port, fate)));
    // The dial happens on another thread, so its effects are polled; a plain check could run
    // before it.
    EXPECT_TRUE(eventually([&] { return fate.connected.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return pool.getCount() == 1; }));
    // Dial over: the same pair is accepted again.
    Fate again;
    auto* second = new ProbeConnection(nettest::kLoopback, port, again);
    ASSERT_TRUE(connectRegistry.connect(&pool, second));
    EXPECT_TRUE(eventually([&] { return again.connected.load() == 1; }));
    // Worker and pool stop before the connections are deleted, so no running thread can still be
    // using them.
    worker.stop();
    pool.stop();
    pool.deleteAll();
    EXPECT_EQ(fate.deleted.load(), 1);
    EXPECT_EQ(again.deleted.load(), 1);
    ::close(listener);
}

TEST_F(ConnectListTest, RacingConnectsToOnePairAcceptExactlyOne) {
    ConnectList registry;
    SocketPool pool;
    constexpr int kThreads = 8;
    // Held by pointer so that each Fate keeps its address while the vector grows; its atomic
    // counters cannot be moved.
    std::vector<std::unique_ptr<Fate>> fates;
    for (int i = 0; i < kThreads; ++i) {
        fates.push_back(std::make_unique<Fate>());
    }
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto* c = new ProbeConnection(nettest::kLoopback, 4662, *fates[static_cast<size_t>(i)]);
            // No task runs while the threads race, so the first accepted pair stays pending and
            // the other seven attempts are refused, each thread deleting its own.
            if (registry.connect(&pool, c)) {
                accepted++;
            } else {
                delete c;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(accepted.load(), 1);
    // The one queued dial now ends at the lookup, with no network use, while the fates it reports
    // to still exist.
    stub.unresolvable = true;
    runQueued(pool);
}

}  // namespace
