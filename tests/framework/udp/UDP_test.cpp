/*
 * Exercises datagram connections, doors and packets over real loopback sockets, and over scripted
 * sockets where a write's result has to be chosen. Peer plays the remote side, while the test
 * subclasses pass each received datagram to a Recording that the test thread reads under a lock.
 * Some tests start the pool and poll for results; others leave it stopped and call doTask
 * themselves, so that each step can be checked on its own.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/SocketPool.h"
#include "framework/UDPConnection.h"
#include "framework/UDPDoor.h"
#include "framework/UDPPacket.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/ServicingPool.h"
#include "tests/support/TestSupport.h"
#include "zqmin/net/zq_protocol.h"

namespace {

using nettest::eventually;
using testsupport::bytes;
using testsupport::hex;

// A plain datagram socket on 127.0.0.1 standing for the remote side.
struct Peer {
    int fd = -1;
    int port = 0;
    Peer() { fd = nettest::listenLoopback(&port, SOCK_DGRAM); }
    ~Peer() { ::close(fd); }
    void sendTo(int toPort, const std::string& data) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(toPort));
        // A datagram is sent whole or not at all, so success means the full size comes back.
        EXPECT_EQ(
            ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(data.size()));
    }
    // The next datagram, or "<none>" after a bounded wait.
    std::string receive(int* fromPort = nullptr) const {
        // The five-second limit turns a lost datagram into a failed comparison instead of a hung
        // test.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            return "<none>";
        }
        char buffer[8192];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (fromPort) {
            *fromPort = ntohs(from.sin_port);
        }
        return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
    }
};

// Keeps every datagram's bytes; a datagram whose opcode is 0x77 reads past
// its end.
class Recording {
public:
    // Rebuilds the datagram from the stream: two single bytes, then the rest until a read yields
    // nothing. The result is stored only at the end, so an error raised by a read leaves no entry.
    // With opcode 0x77 and body "ab", read_32 wants four bytes where two remain.
    void handle(zq_file* in) {
        std::string got;
        got.push_back(static_cast<char>(in->read_8()));
        const uint8_t opcode = in->read_8();
        got.push_back(static_cast<char>(opcode));
        if (opcode == 0x77) {
            in->read_32();
        }
        char c;
        while (in->read(&c, 1) == 1) {
            got.push_back(c);
        }
        std::lock_guard<std::mutex> lock(mutex);
        datagrams.push_back(got);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return datagrams;
    }

private:
    std::mutex mutex;
    std::vector<std::string> datagrams;
};

class TestUDPConnection : public UDPConnection {
public:
    TestUDPConnection(SocketPool* pool, int port) : UDPConnection(pool, nettest::kLoopback, port) {}
    void processDatagram() override { record.handle(&receive); }
    int localPort() { return socket->get_local_address()->get_port(); }
    // Puts a scripted socket in place of the real one.
    void useSocket(std::unique_ptr<zq_socket> s) { socket = std::move(s); }
    // Sets the readiness by hand, so a test can call doTask without the pool polling the socket.
    void ready(int flags) {
        readyFlags = flags;
        busy = true;
    }
    int queued() { return outgoing.count(); }

    Recording record;
};

class TestUDPDoor : public UDPDoor {
public:
    TestUDPDoor(SocketPool* pool, int port) : UDPDoor(pool, port, 0) {}
    // Answers each datagram with 0xE3, 0x99 and the datagram's opcode.
    void processDatagram() override {
        record.handle(&receive);
        // The entry just recorded is the last one, and handle stores at least two bytes, so index
        // 1 is the opcode.
        const std::string last = record.get().back();
        replyStream.write_8(0xE3);
        replyStream.write_8(0x99);
        replyStream.write_8(static_cast<uint8_t>(last[1]));
        // After the three writes tell() is the length to send, 3.
        reply(replyStream.tell());
    }

    Recording record;
};

std::string datagram(uint8_t opcode, const std::string& body) {
    return std::string(1, '\xE3') + static_cast<char>(opcode) + body;
}

class UDPTest : public nettest::NetFixture {
protected:
    void TearDown() override {
        // Servicing has to end before the connections are deleted, or the pool could still be
        // working on one. Tests that add a connection leave its deletion to this step.
        pool.stop();
        pool.deleteAll();
        NetFixture::TearDown();
    }
    nettest::ServicingPool pool;
};

TEST_F(UDPTest, PacketHoldsTheWholeDatagram) {
    // The size given covers opcode and body but not the leading 0xE3, so 1 here makes a length of
    // 2.
    UDPPacket packet(1);
    packet.getPayload().write_8(0x96);
    EXPECT_EQ(packet.getLength(), 2);
    EXPECT_TRUE(packet.isFilled());
    EXPECT_EQ(hex(std::string(static_cast<char*>(packet.getPayload().get_buffer()), 2)),
              hex(bytes({0xE3, 0x96})));
}

TEST_F(UDPTest, ConnectionSendsQueuedDatagramsAndHandsOverWhatArrives) {
    pool.start();
    Peer peer;
    auto* c = new TestUDPConnection(&pool, peer.port);
    ASSERT_TRUE(c->hasSocket());
    // Built outside the pool; its owner adds it.
    EXPECT_EQ(pool.getCount(), 0);
    pool.add(c);
    auto* out = new UDPPacket(3);
    out->getPayload().write_8(0x96);
    // 16-bit values go out low byte first: 0x0201 becomes 01 02 on the wire.
    out->getPayload().write_16(0x0201);
    c->send(out);
    EXPECT_EQ(hex(peer.receive()), hex(bytes({0xE3, 0x96, 0x01, 0x02})));

    // Ten bytes, then four: the second handler sees only its own four.
    peer.sendTo(c->localPort(), datagram(0x01, "12345678"));
    peer.sendTo(c->localPort(), datagram(0x02, "ab"));
    ASSERT_TRUE(eventually([&] { return c->record.get().size() == 2; }));
    EXPECT_EQ(c->record.get(),
              (std::vector<std::string>{datagram(0x01, "12345678"), datagram(0x02, "ab")}));
}

TEST_F(UDPTest, MalformedShortAndOversizedDatagramsAreDroppedAndTheLinkStays) {
    ui.verbose = true;
    pool.start();
    Peer peer;
    auto* c = new TestUDPConnection(&pool, peer.port);
    pool.add(c);
    const int port = c->localPort();
    peer.sendTo(port, std::string(1, '\xE3'));                  // no opcode
    peer.sendTo(port, datagram(0x77, "ab"));                    // body shorter than read
    peer.sendTo(port, datagram(0x03, std::string(3071, 'x')));  // 3073 bytes: too long
    peer.sendTo(port, datagram(0x04, std::string(3070, 'y')));  // 3072 bytes: the largest
    peer.sendTo(port, datagram(0x05, "ok"));
    // The "ok" datagram is sent last, so once two are recorded the bad ones before it have been
    // dealt with.
    ASSERT_TRUE(eventually([&] { return c->record.get().size() == 2; }));
    const std::vector<std::string> got = c->record.get();
    EXPECT_EQ(got[0].size(), 3072u);
    EXPECT_EQ(got[1], datagram(0x05, "ok"));
    EXPECT_EQ(ui.text(),
              "Exception in UDPConnection::doTask 16777343\n"
              "Exception in UDPConnection::doTask 16777343\n");
    EXPECT_EQ(pool.getCount(), 1);
}

TEST_F(UDPTest, ConnectedSocketIgnoresDatagramsFromAnotherPort) {
    pool.start();
    Peer peer;
    Peer stranger;
    auto* c = new TestUDPConnection(&pool, peer.port);
    pool.add(c);
    // Both peers share one address and differ only in port, so this checks that the port is part
    // of the filter.
    stranger.sendTo(c->localPort(), datagram(0x10, "not for you"));
    peer.sendTo(c->localPort(), datagram(0x11, "mine"));
    ASSERT_TRUE(eventually([&] { return c->record.get().size() == 1; }));
    // Leaves time for a wrongly accepted datagram to show up before the list is compared.
    usleep(50000);
    EXPECT_EQ(c->record.get(), (std::vector<std::string>{datagram(0x11, "mine")}));
}

TEST_F(UDPTest, SendThatWouldBlockKeepsTheDatagramAndAFailureDropsIt) {
    ui.verbose = true;
    Peer peer;
    // Lives on the stack and is not added to the pool, so doTask runs only when the test calls it.
    TestUDPConnection c(&pool, peer.port);
    auto owned = std::make_unique<nettest::ScriptedSocket>();
    // Ownership moves to the connection below; this pointer stays usable as long as the connection
    // keeps that socket.
    nettest::ScriptedSocket* script = owned.get();
    c.useSocket(std::move(owned));
    auto* first = new UDPPacket(1);
    first->getPayload().write_8(0x01);
    auto* second = new UDPPacket(1);
    second->getPayload().write_8(0x02);
    c.send(first);
    c.send(second);

    script->writeResult(0);  // would block
    c.ready(ZQ_SOCK_WRITABLE);
    c.doTask(&pool);
    EXPECT_EQ(c.queued(), 2);
    EXPECT_FALSE(c.isBusy());

    script->writeResult(-1);  // fails: dropped with the line, still serviced
    c.ready(ZQ_SOCK_WRITABLE);
    c.doTask(&pool);
    EXPECT_EQ(c.queued(), 1);
    EXPECT_FALSE(c.isBusy());
    EXPECT_EQ(ui.text(), "UDPConnection: (write error)\n");

    // No result is scripted this time, so the write goes through. Only the second packet's bytes
    // appear, which shows that the first was dropped and not retried.
    c.ready(ZQ_SOCK_WRITABLE);
    c.doTask(&pool);
    EXPECT_EQ(c.queued(), 0);
    EXPECT_EQ(hex(script->written), hex(bytes({0xE3, 0x02})));
}

TEST_F(UDPTest, SendToWithoutAConnection) {
    Peer peer;
    UDPPacket packet(2);
    packet.getPayload().write_8(0x9A);
    packet.getPayload().write_8(0x07);
    EXPECT_EQ(packet.sendTo(nettest::kLoopback, peer.port), Packet::COMPLETE);
    EXPECT_EQ(hex(peer.receive()), hex(bytes({0xE3, 0x9A, 0x07})));
}

// A direct protocol, except that its datagram sockets are scripted.
class ScriptedDatagramProtocol : public nettest::DelegatingProtocol {
public:
    // Each connect yields a fresh socket whose first write returns writeAnswer, whatever address
    // was asked for.
    std::unique_ptr<zq_socket> connect(const zq_address&, int, bool) override {
        auto socket = std::make_unique<nettest::ScriptedSocket>();
        socket->writeResult(writeAnswer);
        return socket;
    }

    int writeAnswer = 0;
};

// The socket of a single send is gone once the call returns: a send that
// would block lost the datagram but was answered 0, neither sent nor failed.
TEST_F(UDPTest, SendToThatWouldBlockIsReportedAsFailed) {
    ScriptedDatagramProtocol scripted;
    zq_protocol* real = globalProtocol;
    // The global points at a local object until it is restored below. The checks in between use
    // EXPECT, which carries on after a failure, so the restoring line is still reached.
    globalProtocol = &scripted;
    Peer peer;
    UDPPacket packet(1);
    packet.getPayload().write_8(0x9A);
    for (int answer : {0, -1}) {
        SCOPED_TRACE(answer);
        scripted.writeAnswer = answer;
        EXPECT_EQ(packet.sendTo(nettest::kLoopback, peer.port), Packet::FAILED);
    }
    globalProtocol = real;
}

TEST_F(UDPTest, DoorHandlesEveryWaitingDatagramAndAnswersItsSender) {
    // A temporary socket finds a port number and is closed at once, so that the door can bind the
    // same port.
    int port = 0;
    ::close(nettest::listenLoopback(&port, SOCK_DGRAM));
    TestUDPDoor door(&pool, port);
    ASSERT_TRUE(door.hasSocket());
    EXPECT_EQ(pool.getCount(), 0);
    Peer a;
    Peer b;
    a.sendTo(port, datagram(0x01, "a"));
    b.sendTo(port, datagram(0x02, "bb"));
    a.sendTo(port, datagram(0x03, ""));
    // The pool is not running, so all three datagrams wait in the door's socket and the single
    // doTask must take them all.
    usleep(50000);
    door.doTask(&pool);
    EXPECT_EQ(
        door.record.get(),
        (std::vector<std::string>{datagram(0x01, "a"), datagram(0x02, "bb"), datagram(0x03, "")}));
    // Sender a gets answers 01 and 03 in order and b gets only 02, so each reply went to the
    // sender of its own datagram.
    EXPECT_EQ(hex(a.receive()), hex(bytes({0xE3, 0x99, 0x01})));
    EXPECT_EQ(hex(b.receive()), hex(bytes({0xE3, 0x99, 0x02})));
    EXPECT_EQ(hex(a.receive()), hex(bytes({0xE3, 0x99, 0x03})));
    EXPECT_FALSE(door.isBusy());
    EXPECT_EQ(door.reply(3), -1);  // no sender outside a datagram
}

TEST_F(UDPTest, DoorStepIsBoundedSoAFloodCannotHoldTheLoop) {
    int port = 0;
    ::close(nettest::listenLoopback(&port, SOCK_DGRAM));
    TestUDPDoor door(&pool, port);
    Peer peer;
    // 70 is more than one step takes: the first doTask handles 64 and the second the remaining 6.
    for (int i = 0; i < 70; ++i) {
        peer.sendTo(port, datagram(0x20, std::to_string(i)));
    }
    usleep(50000);
    door.doTask(&pool);
    EXPECT_EQ(door.record.get().size(), 64u);
    door.doTask(&pool);
    EXPECT_EQ(door.record.get().size(), 70u);
}

}  // namespace
