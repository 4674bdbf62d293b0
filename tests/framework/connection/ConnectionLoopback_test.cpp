/*
 * Runs connections end to end over loopback sockets: a test writes and reads raw frames at the
 * peer's end while a pool services the near end. Recorder keeps each message and answers opcode
 * 0x01, so both directions can be checked. Messages and removals happen at the pool's pace, which
 * is why the tests wait with eventually or for bytes at the peer before they look. The last test
 * uses the plain pool together with a Worker in place of the fixture's pool.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Connection.h"
#include "framework/Packet.h"
#include "framework/SocketPool.h"
#include "framework/Worker.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/ServicingPool.h"

namespace {

using nettest::eventually;
using nettest::frame;
using nettest::LoopbackPair;

// Keeps every message it gets; answers opcode 0x01 with opcode 0x02 and the
// same body.
class Recorder : public Connection {
public:
    // The counter is held by reference and has to outlive the connection, whose destructor raises
    // it.
    Recorder(std::unique_ptr<zq_socket> socket, SocketPool* pool, std::atomic<int>& deleted)
        : Connection(std::move(socket), pool), deleted(deleted) {}
    ~Recorder() override {
        // Orders the test thread's last look at the messages before their end.
        std::lock_guard<std::mutex> lock(mutex);
        deleted++;
    }

    bool processMessage(int opcode, zq_file* payload) override {
        std::string body;
        char buffer[4096];
        int n;
        while ((n = payload->read(buffer, sizeof buffer)) > 0) {
            body.append(buffer, static_cast<size_t>(n));
        }
        {
            // Held for the push only, so the answer below is built and sent without keeping got()
            // waiting.
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(std::to_string(opcode) + ":" + body);
        }
        if (opcode == 0x01) {
            // One byte more than the body, for the opcode: "ping" makes a payload of 5 and a frame
            // of 10 bytes.
            auto* answer = new Packet(static_cast<int>(body.size()) + 1);
            answer->getPayload().write_8(0x02);
            answer->getPayload().write(body.data(), static_cast<unsigned>(body.size()));
            send(answer);
        }
        return true;
    }
    // Hands out a copy, so the caller can compare it while further messages arrive.
    std::vector<std::string> got() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

private:
    std::mutex mutex;
    std::vector<std::string> messages;
    std::atomic<int>& deleted;
};

class ConnectionLoopbackTest : public nettest::ServicingPoolFixture {
protected:
    Recorder* join(LoopbackPair& pair) {
        auto* r = new Recorder(std::move(pair.near), &pool, deleted);
        // From here on the pool deletes the connection when it is removed, so the returned pointer
        // is good only until then.
        pool.add(r);
        return r;
    }

    std::atomic<int> deleted{0};
};

TEST_F(ConnectionLoopbackTest, FramesSplitOneBytePerWriteAreDispatchedOnce) {
    LoopbackPair pair;
    Recorder* r = join(pair);
    const std::string wire = frame("\x05hello") + frame("\x06!");
    // The frames are 11 and 7 bytes long, so they travel in 18 writes, 2 ms apart.
    for (char c : wire) {
        pair.send(std::string(1, c));
        usleep(2000);
    }
    ASSERT_TRUE(eventually([&] { return r->got().size() == 2; }));
    EXPECT_EQ(r->got(), (std::vector<std::string>{"5:hello", "6:!"}));
}

TEST_F(ConnectionLoopbackTest, TwoFramesInOneWriteArriveInOrder) {
    LoopbackPair pair;
    Recorder* r = join(pair);
    // The literal is split because a, b and c are hex digits and would be read as part of the
    // escape.
    pair.send(frame("\x07"
                    "abc") +
              frame("\x08"
                    "defg"));
    ASSERT_TRUE(eventually([&] { return r->got().size() == 2; }));
    EXPECT_EQ(r->got(), (std::vector<std::string>{"7:abc", "8:defg"}));
}

TEST_F(ConnectionLoopbackTest, AnswersGoBackFramedAndLargeFramesTravelBothWays) {
    LoopbackPair pair;
    Recorder* r = join(pair);
    pair.send(frame("\x01ping"));
    EXPECT_EQ(pair.receive(10), frame("\x02ping"));

    // At 188,416 bytes this frame would be refused as the first message, whose limit is 64 KiB;
    // the ping before it lifts that limit.
    std::string big(184 * 1024, 'b');
    big[0] = 0x01;
    pair.send(frame(big));
    std::string echoed = big;
    echoed[0] = 0x02;
    EXPECT_TRUE(pair.receive(echoed.size() + 5) == frame(echoed));
    // Needs no waiting: the message is stored before its answer is sent, and the answer has
    // arrived.
    EXPECT_EQ(r->got().size(), 2u);
}

TEST_F(ConnectionLoopbackTest, EndOfStreamAfterAFrameDispatchesItThenRemoves) {
    LoopbackPair pair;
    Recorder* r = join(pair);
    pair.send(frame("\x09last"));
    ASSERT_TRUE(eventually([&] { return r->got().size() == 1; }));
    pair.closePeer();
    EXPECT_TRUE(eventually([&] { return deleted.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return pool.getCount() == 0; }));
}

TEST_F(ConnectionLoopbackTest, CloseFromAnotherThreadRemovesTheConnection) {
    LoopbackPair pair;
    Recorder* r = join(pair);
    pair.send(
        frame("\x0A"
              "a"));
    ASSERT_TRUE(eventually([&] { return r->got().size() == 1; }));
    // The pool may delete the connection at any moment after this call, so r is not touched again.
    r->close();
    EXPECT_TRUE(eventually([&] { return deleted.load() == 1; }));
    // The peer sees its connection closed.
    char c;
    EXPECT_EQ(::recv(pair.peer, &c, 1, 0), 0);
}

TEST(ConnectionWorkerTest, BasePoolHandsStepsToAWorker) {
    nettest::CaptureUI ui;
    UIInterface* saved = globalUI;
    globalUI = &ui;
    // Created only if no earlier test left one, and kept for those that follow.
    if (globalProtocol == nullptr) {
        globalProtocol = zq_create_tcpip_protocol(nullptr).release();
    }
    SocketPool pool;
    Worker worker(&pool);
    pool.start();
    worker.start();
    std::atomic<int> deleted{0};
    LoopbackPair pair;
    auto* r = new Recorder(std::move(pair.near), &pool, deleted);
    pool.add(r);
    pair.send(frame("\x01hey"));
    // Five header bytes, the opcode and "hey" make 9.
    EXPECT_EQ(pair.receive(9), frame("\x02hey"));
    // Both the worker and the pool are stopped before deleteAll, so that neither still uses the
    // connection when it is destroyed.
    worker.stop();
    pool.stop();
    pool.deleteAll();
    EXPECT_EQ(deleted.load(), 1);
    globalUI = saved;
}

}  // namespace
