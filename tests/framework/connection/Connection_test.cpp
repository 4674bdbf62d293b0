#include "framework/Connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/SocketPool.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/support/TestSupport.h"
#include "zqmin/zq_error.h"

namespace {

using nettest::frame;
using nettest::ScriptedSocket;

// Which handler saw which message, and what the message still held.
struct Log {
    // An entry reads "<handler> <opcode> <rest of the payload>", for example "first 1 one".
    std::vector<std::string> entries;
    int deleted = 0;
    int sentHooks = 0;
};

// Answers false to opcode 0x66 and reads past the end of opcode 0x77.
class RecordingConnection : public Connection {
public:
    RecordingConnection(uint32_t ip, Log& log, bool ownFirstHandler)
        : Connection(ip, 4661), log(log), ownFirstHandler(ownFirstHandler) {}
    // Counting here lets removed() tell a destroyed connection from one merely marked for removal.
    ~RecordingConnection() override { log.deleted++; }

    bool processMessage(int opcode, zq_file* payload) override {
        return handle("msg", opcode, payload);
    }
    bool processFirstMessage(int opcode, zq_file* payload) override {
        if (!ownFirstHandler) {
            return Connection::processFirstMessage(opcode, payload);
        }
        // This path bypasses the base class's handler, so the override itself has to note that the
        // first message has come.
        firstMessageSeen = true;
        return handle("first", opcode, payload);
    }
    // As a poll that selects the connection leaves it.
    void ready(int flags) {
        readyFlags = flags;
        // doTask is expected to clear this again when the connection is kept; if it is still set
        // after a step, the connection is on its way out.
        busy = true;
    }

private:
    bool handle(const char* which, int opcode, zq_file* payload) {
        // Opcode 0x77 arrives with only two more bytes, "xy". Reading four throws before the entry
        // is pushed, so the log stays empty in that case.
        if (opcode == 0x77) {
            payload->read_32();
        }
        std::string rest;
        char c;
        while (payload->read(&c, 1) == 1) {
            rest.push_back(c);
        }
        log.entries.push_back(std::string(which) + " " + std::to_string(opcode) + " " + rest);
        // Answering false makes the connection end in removal, as FailuresEndInRemoval shows for
        // 0x66.
        return opcode != 0x66;
    }

    Log& log;
    bool ownFirstHandler;
};

// A packet that reports its sent hook.
class HookPacket : public Packet {
public:
    // The payload includes the opcode as its first byte, and the packet is sized to match and
    // filled at once, as send demands in debug builds.
    HookPacket(Log& log, const std::string& payload)
        : Packet(static_cast<int>(payload.size())), log(log) {
        getPayload().write(payload.data(), static_cast<unsigned>(payload.size()));
    }
    void sent() override { log.sentHooks++; }

private:
    Log& log;
};

class ConnectionStepTest : public nettest::NetFixture {
protected:
    // A connection over a scripted socket in a pool that is not running, so
    // the test drives every poll and step itself.
    RecordingConnection* make(uint32_t ip = nettest::kLoopback, bool ownFirst = true) {
        auto owned = std::make_unique<ScriptedSocket>();
        // The connection owns the socket; this plain pointer is valid only as long as the
        // connection lives, and the next make() replaces it.
        script = owned.get();
        auto* c = new RecordingConnection(ip, log, ownFirst);
        c->setSocket(std::move(owned), &pool);
        pool.add(c);
        // No loop runs to take in the added connection, so the test does it here.
        pool.applyPending();
        return c;
    }
    // One step as the socket loop runs it, with the given readiness.
    void step(RecordingConnection* c, int flags) {
        c->ready(flags);
        c->doTask(&pool);
    }
    // True only while the log counts exactly one destroyed connection, so a test that makes
    // several has to clear the log between them.
    bool removed() {
        pool.applyPending();
        return log.deleted == 1;
    }

    SocketPool pool;
    Log log;
    ScriptedSocket* script = nullptr;
};

TEST_F(ConnectionStepTest, FirstMessageGoesToItsOwnHandlerAndLaterOnesToProcessMessage) {
    RecordingConnection* c = make();
    script->giveBytes(frame("\x01one") + frame("\x02two"));
    step(c, ZQ_SOCK_READABLE);
    step(c, ZQ_SOCK_READABLE);
    step(c, ZQ_SOCK_READABLE);  // nothing more has come
    EXPECT_EQ(log.entries, (std::vector<std::string>{"first 1 one", "msg 2 two"}));
    EXPECT_FALSE(c->isBusy());
    // Each frame has 5 header bytes and 4 payload bytes: 9 + 9 = 18.
    EXPECT_EQ(c->getBytesReceived(), 18);
    EXPECT_FALSE(removed());
    pool.deleteAll();
}

TEST_F(ConnectionStepTest, DefaultFirstHandlerPassesToProcessMessage) {
    RecordingConnection* c = make(nettest::kLoopback, false);
    script->giveBytes(frame("\x01"
                            "a") +
                      frame("\x02"
                            "b"));
    step(c, ZQ_SOCK_READABLE);
    step(c, ZQ_SOCK_READABLE);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"msg 1 a", "msg 2 b"}));
    pool.deleteAll();
}

TEST_F(ConnectionStepTest, UnknownOpcodeIsReportedAndKept) {
    // Without verbose mode debug prints nothing, and the captured text would stay empty.
    ui.verbose = true;
    auto owned = std::make_unique<ScriptedSocket>();
    ScriptedSocket* s = owned.get();
    // The base class's own handlers.
    class Plain : public Connection {
    public:
        Plain() : Connection(nettest::kLoopback, 1) {}
        void ready(int flags) { readyFlags = flags; }
    };
    // This connection is never added to the pool, so the test deletes it itself.
    auto* c = new Plain;
    c->setSocket(std::move(owned), &pool);
    s->giveBytes(frame("\x63"));
    c->ready(ZQ_SOCK_READABLE);
    c->doTask(&pool);
    // Opcode 0x63 is 99 in decimal.
    EXPECT_EQ(ui.text(), "Unknown msg from Connection: 99\n");
    EXPECT_FALSE(c->isBusy());
    delete c;
}

TEST_F(ConnectionStepTest, FailuresEndInRemoval) {
    struct Case {
        const char* name;
        std::string input;
        int readResult;  // after the input; 0 none
        std::vector<std::string> dispatched;
        std::string printed;
    };
    // 127.0.0.255 as a signed int is negative: the line shows it so.
    const uint32_t ip = 0xFF00007F;
    // As a number the address is 4,278,190,207; less 2^32 that is the -16,777,089 in the printed
    // line. The length bytes 01 00 01 00 of the last case mean 65,537, one above 64 KiB.
    const std::vector<Case> cases = {
        {"handler answers false", frame("\x66no"), 0, {"first 102 no"}, ""},
        {"handler reads past the end",
         frame("\x77xy"),
         0,
         {},
         "Exception in Connection::doTask -16777089\n"},
        {"bad marker", frame("\x01zz", 0xE4), 0, {}, ""},
        {"length 0", testsupport::bytes({0xE3, 0, 0, 0, 0}), 0, {}, ""},
        {"end of stream", frame("\x01ok"), -1, {"first 1 ok"}, ""},
        {"first frame above 64 KiB", testsupport::bytes({0xE3, 0x01, 0x00, 0x01, 0x00}), 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.verbose = true;
        ui.clear();
        // Sets the count of destroyed connections back to 0, since removed() compares it with 1
        // for every case.
        log = Log();
        RecordingConnection* conn = make(ip);
        script->giveBytes(c.input);
        if (c.readResult != 0) {
            // Queued behind the input, so the bytes are read first and the end of the stream is
            // met after them.
            script->giveResult(c.readResult);
        }
        // A kept connection ends its step not busy; one being removed stays busy.
        for (int i = 0; i < 3; ++i) {
            step(conn, ZQ_SOCK_READABLE);
            if (conn->isBusy()) {
                break;
            }
        }
        EXPECT_TRUE(conn->isBusy());
        EXPECT_EQ(log.entries, c.dispatched);
        EXPECT_EQ(ui.text(), c.printed);
        EXPECT_TRUE(removed());
        EXPECT_EQ(pool.getCount(), 0);
    }
}

TEST_F(ConnectionStepTest, LargeFramesAreAcceptedOnceTheFirstMessageWasSeen) {
    RecordingConnection* c = make();
    script->giveBytes(frame("\x01hi"));
    step(c, ZQ_SOCK_READABLE);
    std::string big(100000, 'q');
    big[0] = 0x05;
    script->giveBytes(frame(big));
    // The limit of ten steps turns a stalled read into a failed check instead of an endless loop.
    for (int i = 0; i < 10 && log.entries.size() < 2; ++i) {
        step(c, ZQ_SOCK_READABLE);
    }
    ASSERT_EQ(log.entries.size(), 2u);
    // The payload is 100,000 bytes with the opcode, which leaves 99,999 after it.
    EXPECT_EQ(log.entries[1].size(), std::string("msg 5 ").size() + 99999);
    EXPECT_FALSE(removed());
    pool.deleteAll();
}

TEST_F(ConnectionStepTest, OneOutgoingPacketCompletesPerStepAndPartialWritesResume) {
    RecordingConnection* c = make();
    c->send(new HookPacket(log,
                           "\x10"
                           "first"));
    c->send(new HookPacket(log,
                           "\x11"
                           "second"));
    // Limits one write only. The first frame is 11 bytes long, so the next step sends its
    // remaining 7 and completes it.
    script->acceptAtMost(4);
    step(c, ZQ_SOCK_WRITABLE);
    EXPECT_EQ(script->written.size(), 4u);
    EXPECT_EQ(log.sentHooks, 0);
    step(c, ZQ_SOCK_WRITABLE);
    // The socket would have taken more, yet the second packet waits for a step of its own.
    EXPECT_EQ(script->written, frame("\x10"
                                     "first"));
    EXPECT_EQ(log.sentHooks, 1);
    step(c, ZQ_SOCK_WRITABLE);
    EXPECT_EQ(script->written, frame("\x10"
                                     "first") +
                                   frame("\x11"
                                         "second"));
    EXPECT_EQ(log.sentHooks, 2);
    // Frames of 11 and 12 bytes.
    EXPECT_EQ(c->getBytesSent(), 23);
    // Not writable: nothing is written even with a packet queued.
    c->send(new HookPacket(log, "\x12"));
    step(c, ZQ_SOCK_READABLE);
    EXPECT_EQ(script->written.size(), 23u);
    pool.deleteAll();
    EXPECT_EQ(log.deleted, 1);  // the queued packet went with it
}

TEST_F(ConnectionStepTest, FailedWriteDropsThePacketAndRemoves) {
    RecordingConnection* c = make();
    c->send(new HookPacket(log,
                           "\x10"
                           "x"));
    script->writeResult(-1);
    step(c, ZQ_SOCK_WRITABLE | ZQ_SOCK_READABLE);
    // The hook is for packets that went out completely, so a failed write must not call it.
    EXPECT_EQ(log.sentHooks, 0);
    EXPECT_TRUE(c->isBusy());
    EXPECT_TRUE(removed());
}

TEST_F(ConnectionStepTest, WritesBeforeItReadsInOneStep) {
    RecordingConnection* c = make();
    c->send(new HookPacket(log, "\x20"));
    script->giveBytes(frame("\x21"));
    step(c, ZQ_SOCK_WRITABLE | ZQ_SOCK_READABLE);
    EXPECT_EQ(script->written, frame("\x20"));
    // 0x21 is 33, and the entry ends in a blank because nothing follows the opcode.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"first 33 "}));
    pool.deleteAll();
}

TEST_F(ConnectionStepTest, CloseIsHonouredAtTheNextPollWithoutDispatch) {
    pool.start();  // a real socket set, for poll
    RecordingConnection* c = make();
    script->giveBytes(frame("\x01late"));
    c->close();
    // The pending close alone is enough for poll to select the connection.
    EXPECT_TRUE(c->poll());
    EXPECT_TRUE(c->isBusy());
    EXPECT_FALSE(c->poll());  // busy: not selected twice
    c->doTask(&pool);
    // The frame was there to be read, but a closed connection no longer dispatches.
    EXPECT_TRUE(log.entries.empty());
    pool.stop();
    EXPECT_TRUE(removed());
}

#ifndef NDEBUG
TEST_F(ConnectionStepTest, ShortBodyIsCaughtAtSendInDebugBuilds) {
    RecordingConnection* c = make();
    auto* packet = new Packet(4);
    packet->getPayload().write_8(0x01);
    // The death check runs send in a child process. In this process the packet was never queued,
    // so it still belongs to the test and is deleted below.
    EXPECT_DEATH(c->send(packet), "isFilled");
    delete packet;
    pool.deleteAll();
}
#endif

// A busy link passes 2^31 bytes within an hour.
static_assert(sizeof(std::declval<Connection&>().getBytesReceived()) == 8);
static_assert(sizeof(std::declval<Connection&>().getBytesSent()) == 8);

}  // namespace

namespace {

// A packet of n payload bytes, filled.
Packet* filled(int n) {
    Packet* p = new Packet(n);
    p->getPayload().seek(static_cast<unsigned>(n));
    return p;
}

}  // namespace

// A link with queue caps is closed by the send that would pass either cap,
// and that packet is dropped; bytes written leave the count. A link without
// caps (the index server's, the controller's) queues whatever it is given.
TEST_F(ConnectionStepTest, QueueCapsCloseTheLinkThatWouldPassThem) {
    constexpr int64_t mib = 1 << 20;
    struct Case {
        const char* name;
        int capPackets;
        int64_t capBytes;
        std::vector<int> sizes;  // payload sizes sent in order
        int closedAt;            // index of the send that closes, -1 for none
    };
    const Case cases[] = {
        {"64 packets fit, the 65th closes", 64, 20 * mib, std::vector<int>(65, 10), 64},
        {"20 MiB fit", 64, 20 * mib, {int(10 * mib) - 5, int(10 * mib) - 5}, -1},
        {"a byte past 20 MiB closes", 64, 20 * mib, {int(10 * mib) - 5, int(10 * mib) - 4}, 1},
        {"no caps", 0, 0, std::vector<int>(200, 10), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = Log();
        RecordingConnection* conn = make();
        conn->setQueueCaps(c.capPackets, c.capBytes);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            conn->send(filled(c.sizes[i]));
            EXPECT_EQ(conn->isClosing(), c.closedAt >= 0 && static_cast<int>(i) >= c.closedAt) << i;
        }
        pool.deleteAll();
    }
    // What has been written no longer counts.
    log = Log();
    RecordingConnection* conn = make();
    conn->setQueueCaps(64, 20 * mib);
    conn->send(filled(int(15 * mib)));
    step(conn, ZQ_SOCK_WRITABLE);
    conn->send(filled(int(15 * mib)));
    EXPECT_FALSE(conn->isClosing());
    pool.deleteAll();
}

// Past the first message a frame of exactly 1 MiB that has all arrived is
// handled in one step; one byte more takes further steps.
TEST_F(ConnectionStepTest, AFrameUpTo1MiBIsReadInOneStepAfterTheFirstMessage) {
    for (const uint32_t n : {Packet::kWholeBufferSize, Packet::kWholeBufferSize + 1}) {
        SCOPED_TRACE(n);
        log = Log();
        RecordingConnection* c = make();
        script->giveBytes(frame("\x01hi"));
        step(c, ZQ_SOCK_READABLE);
        ASSERT_EQ(log.entries.size(), 1u);
        script->giveBytes(frame("\x02" + std::string(n - 1, 'z')));
        step(c, ZQ_SOCK_READABLE);
        EXPECT_EQ(log.entries.size(), n == Packet::kWholeBufferSize ? 2u : 1u);
        for (int guard = 0; log.entries.size() < 2 && guard < 100; ++guard) {
            step(c, ZQ_SOCK_READABLE);
        }
        EXPECT_EQ(log.entries.size(), 2u);
        pool.deleteAll();
    }
}

// An answer queued by the handler goes out in the step that read its
// request when nothing was written before the read.
TEST_F(ConnectionStepTest, AnAnswerQueuedByTheHandlerIsWrittenInTheSameStep) {
    class Answering : public RecordingConnection {
    public:
        using RecordingConnection::RecordingConnection;
        bool processMessage(int, zq_file*) override {
            Packet* answer = new Packet(1);
            answer->getPayload().write_8(0x33);
            send(answer);
            return true;
        }
    };
    auto owned = std::make_unique<ScriptedSocket>();
    script = owned.get();
    auto* c = new Answering(nettest::kLoopback, log, false);
    c->setSocket(std::move(owned), &pool);
    pool.add(c);
    pool.applyPending();
    script->giveBytes(frame("\x21"));
    c->ready(ZQ_SOCK_WRITABLE | ZQ_SOCK_READABLE);
    c->doTask(&pool);
    EXPECT_EQ(script->written, frame("\x33"));
    pool.deleteAll();
}
