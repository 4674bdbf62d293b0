// What the peer-connection tests share: a scripted client on the far end of a
// loopback TCP connection that speaks the client-to-client framing byte for
// byte, the exact forms of user records and frames, and a fixture with a
// started socket loop, a worker for the connects and a known local identity.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/peer/PeerDoor.h"
#include "client/settings/Preferences.h"
#include "framework/NetworkGlobals.h"
#include "framework/SpecialTagTable.h"
#include "framework/Worker.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/ServicingPool.h"
#include "tests/support/TestSupport.h"
#include "zqmin/net/zq_tcpip_protocol.h"

namespace peertest {

using recordbytes::specialStr;
using recordbytes::str;
using recordbytes::u16;
using recordbytes::u32;

// 127.0.0.1 and 127.0.0.2 as IPv4 values (high client IDs).
constexpr uint32_t kLoopback = 0x0100007F;
constexpr uint32_t kOwnId = 0x0A00007F;      // 127.0.0.10
constexpr uint32_t kOwnServer = 0x0200007F;  // 127.0.0.2
constexpr int kOwnServerPort = 4661;
constexpr int kOwnPort = 4662;

inline std::string hash16(int first) {
    std::string h;
    for (int i = 0; i < 16; i++)
        h.push_back(char(first + i));
    return h;
}

// A user record in its network form with only a Name tag.
inline std::string userRecord(const std::string& hash, uint32_t id, int port,
                              const std::string& name) {
    return hash + u32(id) + u16(unsigned(port)) + u32(1) + specialStr(1, name);
}

inline std::string frameOf(const std::string& payload) {
    return nettest::frame(payload);
}

// The local user as these tests set it up.
inline std::string ownRecord() {
    return userRecord(hash16(0x10), kOwnId, kOwnPort, "me");
}

// The hello this client sends, and the hello answer.
inline std::string ownHello() {
    return frameOf("\x01\x10" + ownRecord() + u32(kOwnServer) + u16(kOwnServerPort));
}
inline std::string ownHelloAnswer() {
    return frameOf("\x4C" + ownRecord() + u32(kOwnServer) + u16(kOwnServerPort));
}

// The other client: one blocking descriptor.
class ScriptedPeer : public nettest::BlockingEnd {
public:
    using BlockingEnd::BlockingEnd;
    // Dials 127.0.0.1:port.
    static ScriptedPeer dial(int port) { return ScriptedPeer(nettest::connectLoopback(port)); }
};

// A socket loop with a worker, the client's open connections pointed at it,
// and the local identity: hash 10..1F, ID 127.0.0.10, port 4662, name "me",
// server 127.0.0.2:4661.
class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage(nullptr);
        if (globalProtocol == nullptr)
            globalProtocol = zq_create_tcpip_protocol(nullptr).release();
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
        for (int i = 0; i < 16; i++)
            preferences.localUser.hash.bytes[i] = uint8_t(0x10 + i);
        preferences.setUserName("me");
        preferences.setPort(kOwnPort);
        preferences.setClientID(kOwnId);
        preferences.setServerIP(kOwnServer);
        preferences.setServerPort(kOwnServerPort);
        preferences.maxCon = 45;
        clientList.setSocketPool(&pool);
        pool.start();
        worker.start();
    }
    void TearDown() override {
        worker.stop();
        pool.stop();
        pool.deleteAll();
        clientList.setSocketPool(nullptr);
        clientApp.sharedFiles.clear();
        EXPECT_EQ(clientList.count(), 0);
    }

    // A listening door on a free loopback port, owned by the pool, as the
    // client opens its own.
    void openDoor() {
        doorPort = testsupport::freeLoopbackPort();
        door = new PeerDoor(&pool, doorPort);
        door->listen(500);
        ASSERT_TRUE(door->hasSocket());
    }

    int doorPort = 0;
    PeerDoor* door = nullptr;

    // Waits until the connection to the user with that client ID is listed.
    Peer* listedPeer(uint32_t id) {
        Peer* found = nullptr;
        nettest::eventually([&] {
            clientList.lock();
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(&clientList, &cursor)) {
                Peer* peer = static_cast<Peer*>(value);
                UserMeta probe;
                probe.clientId = id;
                if (peer->isUser(&probe))
                    found = peer;
            }
            clientList.unlock();
            return found != nullptr;
        });
        return found;
    }
    // The remote record of a connection that the socket loop may be changing.
    static std::unique_ptr<UserMeta> userOf(Peer* peer) {
        auto copy = std::make_unique<UserMeta>();
        peer->copyUser(copy.get());
        return copy;
    }
    // An accepted connection from a scripted peer that has said hello with
    // client ID id; the hello answer has been read.
    ScriptedPeer helloFrom(int doorPort, uint32_t id, const std::string& name) {
        ScriptedPeer peer = ScriptedPeer::dial(doorPort);
        peer.send(frameOf("\x01\x10" + userRecord(hash16(0x40), id, 5000, name) + u32(kOwnServer) +
                          u16(kOwnServerPort)));
        EXPECT_EQ(testsupport::hex(peer.frame()), testsupport::hex(ownHelloAnswer()));
        return peer;
    }

    CaptureUI ui;
    nettest::ServicingPool pool;
    Worker worker{&pool};
};

}  // namespace peertest
