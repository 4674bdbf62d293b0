#include "framework/Packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/NetTestSupport.h"
#include "tests/support/TestSupport.h"
#include "zqmin/zq_error.h"

namespace {

using nettest::frame;
using nettest::ScriptedSocket;
using testsupport::bytes;
using testsupport::hex;

class PacketTest : public nettest::NetFixture {};

// What arrives before each read call; kEnd and kWouldBlock stand for bare
// results instead of bytes.
const std::string kWouldBlock = "<0>";
// Arrivals are compared whole with these two marks, so no case may use either text as real data.
const std::string kEnd = "<-1>";

struct ReadCase {
    const char* name;
    // An empty entry adds nothing, and the step goes on with bytes left over from earlier
    // arrivals.
    std::vector<std::string> arrivals;  // one entry per step
    int budget;
    std::vector<int> results;  // the answer of each step
    // Header bytes count too: a payload of 3 makes 8.
    int totalReceived;
};

// The letters repeat every 26 bytes, so a lost, doubled or moved byte changes the text, which a
// payload of equal bytes would hide.
std::string payloadOf(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<char>('a' + i % 26));
    }
    return out;
}

std::vector<std::string> oneBytePerStep(const std::string& data) {
    std::vector<std::string> out;
    for (char c : data) {
        out.emplace_back(1, c);
    }
    return out;
}

TEST_F(PacketTest, ReadsFramesInChunksWithinTheBudget) {
    // Eight bytes, 5 of header and 3 of payload, so a cut at 6 falls one byte into the payload.
    const std::string f3 = frame(
        "\x07"
        "ab");
    const std::string f1000 = frame(payloadOf(1000));
    std::vector<ReadCase> cases = {
        {"whole frame in one step", {f3}, kUnlimitedBudget, {1}, 8},
        {"header in two pieces",
         {f3.substr(0, 2), f3.substr(2, 3), f3.substr(5)},
         kUnlimitedBudget,
         {0, 0, 1},
         8},
        // One byte per step completes after 5 + n steps.
        {"one byte per step", oneBytePerStep(f3), kUnlimitedBudget, {0, 0, 0, 0, 0, 0, 0, 1}, 8},
        {"would block mid payload",
         {f3.substr(0, 6), kWouldBlock, f3.substr(6)},
         kUnlimitedBudget,
         {0, 0, 1},
         8},
        // With a budget of 100 a 1000-byte payload takes ten steps; the header
        // rides with the first.
        {"budget 100",
         {f1000, "", "", "", "", "", "", "", "", ""},
         100,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         1005},
        // A spent budget still lets the header in, but no payload byte.
        {"budget 0", {f3, "", ""}, 0, {0, 0, 0}, 5},
        {"end of stream in header", {f3.substr(0, 3), kEnd}, kUnlimitedBudget, {0, 2}, 3},
        {"end of stream in payload", {f3.substr(0, 6), kEnd}, kUnlimitedBudget, {0, 2}, 6},
        {"failure at once", {kEnd}, kUnlimitedBudget, {2}, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        receiveBudget = c.budget;
        ScriptedSocket socket;
        Packet packet;
        int total = 0;
        std::vector<int> results;
        for (const std::string& arrival : c.arrivals) {
            if (arrival == kWouldBlock) {
                // Zero stands for a socket that has nothing to give yet, which must leave the
                // packet incomplete and not failed.
                socket.giveResult(0);
            } else if (arrival == kEnd) {
                socket.giveResult(-1);
            } else if (!arrival.empty()) {
                socket.giveBytes(arrival);
            }
            // Starts below zero so that a read which fails to set it is caught by the check after
            // the call.
            int received = -1;
            results.push_back(packet.read(&socket, received));
            EXPECT_GE(received, 0);
            total += received;
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(total, c.totalReceived);
        if (results.back() == Packet::COMPLETE) {
            // The payload stream is rewound over exactly the payload.
            zq_ram_file_class& payload = packet.getPayload();
            EXPECT_EQ(payload.tell(), 0);
            EXPECT_EQ(payload.size(), packet.getLength());
        }
    }
}

TEST_F(PacketTest, CompletePayloadReadsBackExactly) {
    ScriptedSocket socket;
    socket.giveBytes(frame(bytes({0x2A, 0x01, 0x02, 0x03, 0x04})));
    Packet packet;
    int received = 0;
    ASSERT_EQ(packet.read(&socket, received), Packet::COMPLETE);
    zq_ram_file_class& payload = packet.getPayload();
    EXPECT_EQ(payload.read_8(), 0x2A);
    // The bytes 01 02 03 04 come out as 0x04030201, low byte first.
    EXPECT_EQ(payload.read_32(), 0x04030201u);
    // All five payload bytes are used up, so one more read has to throw and not return stale data.
    EXPECT_THROW(payload.read_8(), zq_err);
    // Reset makes it ready for the next frame.
    packet.reset();
    socket.giveBytes(frame("\x01"));
    EXPECT_EQ(packet.read(&socket, received), Packet::COMPLETE);
    // The length is that of the new frame, with nothing left of the 5 from the frame before.
    EXPECT_EQ(packet.getLength(), 1);
}

TEST_F(PacketTest, InvalidHeadersFailOnceTheFifthByteIsIn) {
    struct Case {
        const char* name;
        std::string header;
        uint32_t maxLength;
    };
    // The two cases just above a limit are off by one: 01 00 00 01 is 16,777,217 and 01 00 01 00
    // is 65,537. From 2^31 up, a length would turn negative in a signed int.
    const std::vector<Case> cases = {
        {"length 0", bytes({0xE3, 0, 0, 0, 0}), Packet::kMaxFrameSize},
        {"length 2^31", bytes({0xE3, 0, 0, 0, 0x80}), Packet::kMaxFrameSize},
        {"length 2^32-1", bytes({0xE3, 0xFF, 0xFF, 0xFF, 0xFF}), Packet::kMaxFrameSize},
        {"above 16 MiB", bytes({0xE3, 0x01, 0x00, 0x00, 0x01}), Packet::kMaxFrameSize},
        {"above 64 KiB before the first message", bytes({0xE3, 0x01, 0x00, 0x01, 0x00}),
         Packet::kMaxFirstFrameSize},
        {"marker 0xE4", bytes({0xE4, 0x01, 0, 0, 0}), Packet::kMaxFrameSize},
        {"marker 0x00", bytes({0x00, 0x01, 0, 0, 0}), Packet::kMaxFrameSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSocket socket;
        Packet packet;
        for (int i = 0; i < 5; ++i) {
            // One byte per step shows at which byte the header is refused.
            socket.giveBytes(c.header.substr(static_cast<size_t>(i), 1));
            int received = 0;
            const int result = packet.read(&socket, received, c.maxLength);
            // Nothing is judged before the fifth byte, not even the marker.
            EXPECT_EQ(result, i < 4 ? Packet::INCOMPLETE : Packet::FAILED) << "byte " << i;
            EXPECT_EQ(received, 1);
        }
    }
}

TEST_F(PacketTest, LargestLengthsAreAcceptedWithoutCommittingTheirBuffer) {
    struct Case {
        std::string header;
        uint32_t maxLength;
    };
    // Both lengths equal their limit, 16,777,216 and 65,536, so the limits themselves still pass.
    for (const Case& c :
         {Case{bytes({0xE3, 0x00, 0x00, 0x00, 0x01}), Packet::kMaxFrameSize},
          Case{bytes({0xE3, 0x00, 0x00, 0x01, 0x00}), Packet::kMaxFirstFrameSize}}) {
        ScriptedSocket socket;
        socket.giveBytes(c.header + "xyz");
        Packet packet;
        int received = 0;
        EXPECT_EQ(packet.read(&socket, received, c.maxLength), Packet::INCOMPLETE);
        // The five header bytes and "xyz"; the rest of the announced payload never comes.
        EXPECT_EQ(received, 8);
        EXPECT_EQ(packet.getLength(), static_cast<int>(c.maxLength));
        // An announced length is not an allocation: the buffer follows the bytes.
        EXPECT_LE(packet.getPayload().get_capacity(), 64u << 10);
    }
}

TEST_F(PacketTest, BigPayloadGrowsAsItArrivesAndComesOutWhole) {
    const std::string payload = payloadOf(184 * 1024);
    ScriptedSocket socket;
    Packet packet;
    int steps = 0;
    int result = Packet::INCOMPLETE;
    size_t offset = 0;
    const std::string wire = frame(payload);
    // The limit on steps ends the loop if the packet never completes.
    while (result == Packet::INCOMPLETE && steps < 1000) {
        // 10 KB arrive per step.
        if (offset < wire.size()) {
            socket.giveBytes(wire.substr(offset, 10000));
            // This may run past the end of the wire data: of its 188,421 bytes the 19th piece
            // carries the last 8,421, while offset goes to 190,000.
            offset += 10000;
        }
        int received = 0;
        result = packet.read(&socket, received);
        ++steps;
        // The buffer may run ahead of the bytes handed over so far by 64 KiB at most.
        EXPECT_LE(packet.getPayload().get_capacity(), offset + (64u << 10));
    }
    ASSERT_EQ(result, Packet::COMPLETE);
    std::string back(payload.size(), '\0');
    packet.getPayload().readAll(back.data(), static_cast<unsigned>(back.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 184 KiB.
    EXPECT_TRUE(back == payload);
}

TEST_F(PacketTest, PacketForSendingIsZeroFilledAndGoesOutInOneCall) {
    Packet packet(4);
    // Only send insists on a filled body; write itself puts out an unfilled packet, as the next
    // lines show.
    EXPECT_FALSE(packet.isFilled());
    packet.getPayload().write_8(0x15);
    ScriptedSocket socket;
    int sent = 0;
    ASSERT_EQ(packet.write(&socket, sent), Packet::COMPLETE);
    // Five header bytes and the four of the payload, though only one of these was written.
    EXPECT_EQ(sent, 9);
    // Header and payload in one system call; the unwritten body bytes are zeros.
    EXPECT_EQ(socket.writeSizes, (std::vector<unsigned>{9}));
    EXPECT_EQ(hex(socket.written), hex(bytes({0xE3, 4, 0, 0, 0, 0x15, 0, 0, 0})));
}

TEST_F(PacketTest, WritesContinueAtTheRightByte) {
    struct Case {
        const char* name;
        std::vector<int> socketAnswers;  // > 0: most accepted; 0 would block; -1 failure
        int budget;
        std::vector<int> results;
    };
    // The wire holds 15 bytes. Three at a time needs five steps; with a budget of 4 the steps
    // carry 5 + 4, 4 and 2 bytes.
    const std::vector<Case> cases = {
        {"three bytes at a time", {3, 3, 3, 3, 3}, kUnlimitedBudget, {0, 0, 0, 0, 1}},
        {"would block first", {0, 100}, kUnlimitedBudget, {0, 1}},
        {"header partly, then the rest", {2, 100}, kUnlimitedBudget, {0, 1}},
        {"failure", {-1}, kUnlimitedBudget, {2}},
        {"failure after the header", {5, -1}, kUnlimitedBudget, {0, 2}},
        // The header goes out even with the budget spent; the payload waits.
        {"budget 0", {100, 100}, 0, {0, 0}},
        {"budget 4", {100, 100, 100}, 4, {0, 0, 1}},
    };
    const std::string body = payloadOf(10);
    const std::string wire = frame(body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sendBudget = c.budget;
        Packet packet(10);
        packet.getPayload().write(body.data(), 10);
        ScriptedSocket socket;
        for (int answer : c.socketAnswers) {
            if (answer > 0) {
                socket.acceptAtMost(answer);
            } else {
                socket.writeResult(answer);
            }
        }
        std::vector<int> results;
        int total = 0;
        // Takes exactly as many steps as results are expected, so a packet that has completed or
        // failed is not written again.
        for (size_t i = 0; i < c.results.size(); ++i) {
            int sent = -1;
            results.push_back(packet.write(&socket, sent));
            EXPECT_GE(sent, 0);
            total += sent;
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(total, static_cast<int>(socket.written.size()));
        // What went out has to be a prefix of the frame even in the cases that never finish, so a
        // skipped or repeated byte is caught there too.
        EXPECT_EQ(socket.written, wire.substr(0, socket.written.size()));
        if (results.back() == Packet::COMPLETE) {
            EXPECT_EQ(socket.written, wire);
        }
    }
}

TEST_F(PacketTest, SpentBudgetMakesNoPayloadCall) {
    sendBudget = 0;
    Packet packet(3);
    packet.getPayload().write("abc", 3);
    ScriptedSocket socket;
    int sent = 0;
    EXPECT_EQ(packet.write(&socket, sent), Packet::INCOMPLETE);
    EXPECT_EQ(sent, 5);
    EXPECT_EQ(packet.write(&socket, sent), Packet::INCOMPLETE);
    EXPECT_EQ(sent, 0);
    // Still a single call after two steps: the second one did not go to the socket at all.
    EXPECT_EQ(socket.writeSizes, (std::vector<unsigned>{5}));
    // The same packet continues with its payload and does not repeat the header.
    sendBudget = kUnlimitedBudget;
    EXPECT_EQ(packet.write(&socket, sent), Packet::COMPLETE);
    EXPECT_EQ(socket.written, frame("abc"));
}

TEST_F(PacketTest, BudgetBoundsEachPayloadChunk) {
    sendBudget = 100;
    Packet packet(1000);
    const std::string body = payloadOf(1000);
    packet.getPayload().write(body.data(), 1000);
    ScriptedSocket socket;
    int steps = 0;
    int sent = 0;
    // The step that completes the packet ends the loop uncounted, hence the steps + 1 below.
    while (packet.write(&socket, sent) == Packet::INCOMPLETE && steps < 100) {
        ++steps;
    }
    EXPECT_EQ(steps + 1, 10);
    // The header travels with the first 100 payload bytes and is not charged to the budget.
    EXPECT_EQ(socket.writeSizes.front(), 105u);
    for (size_t i = 1; i < socket.writeSizes.size(); ++i) {
        EXPECT_EQ(socket.writeSizes[i], 100u);
    }
    EXPECT_EQ(socket.written, frame(body));
}

// A header written alone is a small segment that the peer acknowledges late,
// and a payload shorter than a full segment waited behind it for that delayed
// ACK: about 40 ms per frame in a request/answer exchange of frames between
// 16 and 64 KiB over loopback.
TEST_F(PacketTest, HeaderOfAFrameUpTo64KiBNoLongerWaitsForTheDelayedAck) {
    struct Case {
        const char* name;
        int size;
        int budget;
        std::vector<unsigned> writeSizes;
    };
    // 65,536 payload bytes still share a call with their header, while 100,000 at once go
    // separately. The last case shows that the size of the first chunk decides, not that of the
    // frame: cut to 30,000 by the budget, it takes the header along again.
    const std::vector<Case> cases = {
        {"20 KB", 20000, kUnlimitedBudget, {20005}},
        {"64 KiB", 65536, kUnlimitedBudget, {65541}},
        // Whole segments leave at once: the header may go ahead of them.
        {"100 KB", 100000, kUnlimitedBudget, {5, 100000}},
        {"100 KB, budget 30000", 100000, 30000, {30005, 30000, 30000, 10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sendBudget = c.budget;
        const std::string body = payloadOf(c.size);
        Packet packet(c.size);
        packet.getPayload().write(body.data(), static_cast<unsigned>(c.size));
        ScriptedSocket socket;
        int total = 0;
        int result = Packet::INCOMPLETE;
        // Ten steps are more than any case needs; the longest takes four.
        for (int step = 0; step < 10 && result == Packet::INCOMPLETE; ++step) {
            int sent = 0;
            result = packet.write(&socket, sent);
            total += sent;
        }
        EXPECT_EQ(result, Packet::COMPLETE);
        EXPECT_EQ(socket.writeSizes, c.writeSizes);
        EXPECT_EQ(total, c.size + 5);
        EXPECT_TRUE(socket.written == frame(body));
    }
    sendBudget = kUnlimitedBudget;
}

TEST_F(PacketTest, SetLengthAndClone) {
    Packet packet(0);
    packet.getPayload().write("\x09hello", 6);
    // The packet was made for 0 bytes and now holds 6, so its length no longer matches until
    // setLength takes it from the payload.
    EXPECT_FALSE(packet.isFilled());
    packet.setLength();
    EXPECT_TRUE(packet.isFilled());
    EXPECT_EQ(packet.getLength(), 6);
    // Cloned before either packet is written; each then sends the whole frame, so the two do not
    // share a write position.
    std::unique_ptr<Packet> copy(packet.clone());
    EXPECT_TRUE(copy->isFilled());
    ScriptedSocket a;
    ScriptedSocket b;
    int sent = 0;
    EXPECT_EQ(packet.write(&a, sent), Packet::COMPLETE);
    EXPECT_EQ(copy->write(&b, sent), Packet::COMPLETE);
    EXPECT_EQ(a.written, frame("\x09hello"));
    EXPECT_EQ(b.written, a.written);
}

}  // namespace

namespace {

// A 5-byte header announcing n payload bytes.
std::string headerOf(uint32_t n) {
    return std::string("\xE3", 1) + std::string(1, char(n & 0xFF)) +
           std::string(1, char((n >> 8) & 0xFF)) + std::string(1, char((n >> 16) & 0xFF)) +
           std::string(1, char(n >> 24));
}

}  // namespace

// Past the first message a frame of up to 1 MiB is read whole in one step
// when it has all arrived (within the budget); a larger one, and every frame
// before the first message, takes its buffer as its bytes come.
TEST_F(PacketTest, WholeBufferUpTo1MiBAfterTheFirstMessageElseGrowth) {
    const uint32_t mib = Packet::kWholeBufferSize;
    struct Case {
        const char* name;
        uint32_t length;
        uint32_t wholeUpTo;
        int budget;
        int result;                   // of the one step
        std::vector<unsigned> reads;  // the sizes the step asked the socket for
        uint32_t capacity;            // the buffer after the step
    };
    const Case cases[] = {
        {"exactly 1 MiB past the first message",
         mib,
         mib,
         kUnlimitedBudget,
         Packet::COMPLETE,
         {5, mib},
         mib},
        {"1 MiB + 1 grows", mib + 1, mib, kUnlimitedBudget, Packet::INCOMPLETE, {5, 65536}, 65536},
        {"1 MiB before the first message grows",
         mib,
         0,
         kUnlimitedBudget,
         Packet::INCOMPLETE,
         {5, 65536},
         65536},
        {"the budget bounds the whole read",
         mib,
         mib,
         100000,
         Packet::INCOMPLETE,
         {5, 100000},
         mib},
        {"a small frame before the first message",
         3000,
         0,
         kUnlimitedBudget,
         Packet::COMPLETE,
         {5, 3000},
         3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiveBudget = c.budget;
        ScriptedSocket socket;
        socket.giveBytes(headerOf(c.length) + payloadOf(static_cast<int>(c.length)));
        Packet packet;
        int received = 0;
        EXPECT_EQ(packet.read(&socket, received, Packet::kMaxFrameSize, c.wholeUpTo), c.result);
        EXPECT_EQ(socket.readSizes, c.reads);
        EXPECT_EQ(packet.getPayload().get_capacity(), c.capacity);
        EXPECT_EQ(received, static_cast<int>(c.reads[0] + c.reads[1]));
        // The rest comes whole and exact, whatever the first step took.
        receiveBudget = kUnlimitedBudget;
        int result = c.result;
        for (int guard = 0; result == Packet::INCOMPLETE && guard < 100; ++guard) {
            result = packet.read(&socket, received, Packet::kMaxFrameSize, c.wholeUpTo);
        }
        ASSERT_EQ(result, Packet::COMPLETE);
        std::string back(c.length, '\0');
        packet.getPayload().readAll(back.data(), c.length);
        EXPECT_TRUE(back == payloadOf(static_cast<int>(c.length)));
    }
}

// The buffers of frames being received stay within 64 MiB over all packets
// together; handling (resetting) a frame gives its share back.
TEST_F(PacketTest, ReceiveBuffersHoldAtMost64MiBTogether) {
    const int64_t before = Packet::receiveHeld();
    const uint32_t mib = Packet::kWholeBufferSize;
    const int fit = static_cast<int>((Packet::kMaxReceiveHeld - before) / mib);
    std::vector<std::unique_ptr<Packet>> packets;
    for (int i = 0; i < fit; ++i) {
        ScriptedSocket socket;
        socket.giveBytes(headerOf(mib));
        packets.push_back(std::make_unique<Packet>());
        int received = 0;
        ASSERT_EQ(packets.back()->read(&socket, received, Packet::kMaxFrameSize, mib),
                  Packet::INCOMPLETE)
            << i;
    }
    EXPECT_EQ(Packet::receiveHeld(), before + int64_t(fit) * mib);
    // One more whole buffer would pass the total; so would growth.
    ScriptedSocket refused;
    refused.giveBytes(headerOf(mib));
    Packet extra;
    int received = 0;
    EXPECT_EQ(extra.read(&refused, received, Packet::kMaxFrameSize, mib), Packet::FAILED);
    // A large frame that grows is stopped at the total too.
    packets[0]->reset();
    ScriptedSocket growing;
    growing.giveBytes(headerOf(16u << 20) + payloadOf(2 << 20));
    Packet big;
    int result = Packet::INCOMPLETE;
    for (int guard = 0; result == Packet::INCOMPLETE && guard < 100; ++guard) {
        result = big.read(&growing, received);
    }
    EXPECT_EQ(result, Packet::FAILED);
    EXPECT_LE(Packet::receiveHeld(), Packet::kMaxReceiveHeld);
    big.reset();
    packets.clear();
    EXPECT_EQ(Packet::receiveHeld(), before);
}
