// Uploads over a real loopback connection: a scripted downloading client
// says hello, asks for a slot and a range, and receives the part-data
// messages byte for byte; a client that goes away mid-upload leaves nothing
// behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/peer/Peer.h"
#include "tests/client/upload/UploadTestSupport.h"
#include "tests/framework/NetTestSupport.h"

namespace {

using uploadtest::le32;
using uploadtest::ReachScript;

std::string le16(uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}

class UploadLoopbackTest : public uploadtest::UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        if (globalProtocol == nullptr)
            globalProtocol = zq_create_tcpip_protocol(nullptr).release();
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
        pool.start();
    }
    void TearDown() override {
        pool.stop();
        pool.deleteAll();
        UploadFixture::TearDown();
    }

    // The connection the scripted client talks to, serviced by the pool.
    Peer* join(nettest::LoopbackPair& pair) {
        Peer* peer = new Peer(std::move(pair.near), &pool);
        ReachScript::result = 0;
        ReachScript::open = peer;
        pool.add(peer);
        return peer;
    }

    // The downloader's hello: user hash, client ID 127.0.0.1, port 4662,
    // no tags, then its server's address.
    static std::string hello() {
        std::string user(16, '\0');
        user[0] = 0x42;
        user[15] = 0x24;
        return frame(std::string{char(Peer::opHello), char(16)} + user + le32(0x0100007F) +
                     le16(4662) + le32(0) + le32(0x0300000A) + le16(4661));
    }

    // One whole frame from the scripted client's side: marker, length and
    // payload.
    static std::string readFrame(nettest::LoopbackPair& pair) {
        const std::string header = pair.receive(5);
        if (header.size() != 5)
            return "";
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= uint32_t(uint8_t(header[1 + i])) << (8 * i);
        return header + pair.receive(n);
    }

    static std::string frame(const std::string& payload) { return nettest::frame(payload); }

    nettest::ServicingPool pool;
};

TEST_F(UploadLoopbackTest, DownloaderReceivesTheRangeByteForByte) {
    const MD4Hash hash = share("clip.avi", 30000, 9);
    nettest::LoopbackPair pair;
    join(pair);

    pair.send(hello());
    const std::string answer = readFrame(pair);
    ASSERT_GE(answer.size(), 6u);
    EXPECT_EQ(uint8_t(answer[5]), Peer::opHelloAnswer);

    pair.send(frame(std::string(1, char(Peer::opAskSlot))));
    EXPECT_EQ(readFrame(pair), frame(std::string(1, char(Peer::opSlotGranted))));

    pair.send(frame(char(Peer::opPartRequest) + uploadtest::partRequest(hash, 0, 30000)));
    const std::string h(reinterpret_cast<const char*>(hash.bytes), 16);
    auto data = [&](uint32_t start, uint32_t end) {
        return frame(char(Peer::opPartData) + h + le32(start) + le32(end) +
                     uploadtest::pattern(start, end));
    };
    EXPECT_EQ(readFrame(pair), data(0, 10240));
    EXPECT_EQ(readFrame(pair), data(10240, 20480));
    EXPECT_EQ(readFrame(pair), data(20480, 30000));
    // All sent: the upload waits for the next request with the slot kept; one
    // that asks for nothing ends it, the user is queued again and, a slot
    // being free, granted one at once.
    EXPECT_EQ(uploadCount(), 1);
    pair.send(frame(char(Peer::opPartRequest) + uploadtest::partRequest(hash, 0, 0)));
    EXPECT_EQ(readFrame(pair), frame(std::string(1, char(Peer::opUploadStopped))));
    EXPECT_EQ(readFrame(pair), frame(std::string(1, char(Peer::opSlotGranted))));
    EXPECT_TRUE(nettest::eventually([&] { return uploadCount() == 0; }));
}

TEST_F(UploadLoopbackTest, SlotIsAnnouncedThroughTheOpenConnections) {
    // The real way of reaching users: the connection is found among the
    // open ones once its hello has arrived.
    UploadSlot::reach = savedReach;
    nettest::LoopbackPair pair;
    join(pair);
    pair.send(hello());
    readFrame(pair);
    pair.send(frame(std::string(1, char(Peer::opAskSlot))));
    EXPECT_EQ(readFrame(pair), frame(std::string(1, char(Peer::opSlotGranted))));
    EXPECT_EQ(slotCount(), 1);
}

TEST_F(UploadLoopbackTest, RequestBeyondTheFileSendsNoData) {
    const MD4Hash hash = share("clip.avi", 30000, 9);
    nettest::LoopbackPair pair;
    join(pair);
    pair.send(hello());
    readFrame(pair);
    pair.send(frame(std::string(1, char(Peer::opAskSlot))));
    readFrame(pair);
    pair.send(frame(char(Peer::opPartRequest) + uploadtest::partRequest(hash, 20000, 40000)));
    EXPECT_EQ(readFrame(pair), frame(std::string(1, char(Peer::opUploadStopped))));
}

TEST_F(UploadLoopbackTest, DownloaderGoingAwayMidUploadEndsIt) {
    const MD4Hash hash = share("big.bin", 20000000, 9);
    nettest::LoopbackPair pair;
    join(pair);
    pair.send(hello());
    readFrame(pair);
    pair.send(frame(std::string(1, char(Peer::opAskSlot))));
    readFrame(pair);
    pair.send(frame(char(Peer::opPartRequest) + uploadtest::partRequest(hash, 0, 9000000)));
    const std::string first = readFrame(pair);
    ASSERT_EQ(first.size(), 5u + 25u + 10240u);
    pair.closePeer();
    EXPECT_TRUE(nettest::eventually([&] { return uploadCount() == 0 && slotCount() == 0; }));
    EXPECT_EQ(uploadPool.queueCount(), 0);
}

}  // namespace
