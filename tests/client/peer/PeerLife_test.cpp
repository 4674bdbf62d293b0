// Peer connections that close while other threads use them: the work
// queue's offer of a peer (message 25), the download pool's offer, the
// console's "vp" and "vu", an upload that holds the connection, and a
// repeated hello that rewrites the remote record, all at once, under random
// delays. Run under ThreadSanitizer and AddressSanitizer: no race and no use
// after free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "client/download/DownloadState.h"
#include "client/messageq/MessageQ.h"
#include "client/peer/PeerDoor.h"
#include "client/peer/PeerRef.h"
#include "client/pool/DLPool.h"
#include "client/upload/Upload.h"
#include "console/ConClientApp.h"
#include "console/StatusCommands.h"
#include "tests/client/peer/PeerTestSupport.h"

namespace {

using namespace peertest;

class PeerLifeTest : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        openDoor();
        while (messageQ.process()) {
        }
    }
    void TearDown() override {
        while (messageQ.process()) {
        }
        PeerFixture::TearDown();
    }

    std::string hello(const std::string& name) {
        return frameOf("\x01\x10" + userRecord(hash16(0x40), kLoopback, 5000, name) +
                       u32(kOwnServer) + u16(kOwnServerPort));
    }

};

void pause(std::mt19937& random, int maxMicros) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxMicros)(random)));
}

TEST_F(PeerLifeTest, ConnectionsCloseWhileTheWorkQueueThePoolAndTheConsoleUseThem) {
    std::mt19937 random(12345);
    UserMeta probe;
    probe.clientId = kLoopback;
    char line[] = "vp";
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        auto far = std::make_unique<ScriptedPeer>(ScriptedPeer::dial(doorPort));
        far->send(hello("ann"));
        ASSERT_NE(listedPeer(kLoopback), nullptr);
        // An upload that a user interface lists holds the connection.
        Upload* upload = nullptr;
        {
            PeerRef held = clientList.findPeer(&probe);
            ASSERT_TRUE(held);
            upload = new Upload(std::unique_ptr<zq_file>(), held.get(), "f.bin");
            upload->addRef();
            conClientApp.uploads.add(upload);
        }

        std::atomic<bool> stop{false};
        std::vector<std::thread> users;
        // The download code posts its offer; the work queue runs it.
        users.emplace_back([&, seed = round] {
            std::mt19937 r(seed);
            while (!stop) {
                if (PeerRef peer = clientList.findPeer(&probe))
                    DownloadState::postMessage(msgOfferPeer, peer.get());
                pause(r, 300);
                while (messageQ.process()) {
                }
            }
        });
        // The download pool offers a granted slot and ticks the idle times.
        users.emplace_back([&, seed = round + 1000] {
            std::mt19937 r(seed);
            while (!stop) {
                if (PeerRef peer = clientList.findPeer(&probe))
                    dlPool.offerPeer(peer.get());
                clientList.tick(1);
                pause(r, 300);
            }
        });
        // The console's views of the connections and the uploads.
        users.emplace_back([&, seed = round + 2000] {
            std::mt19937 r(seed);
            char vu[] = "vu";
            while (!stop) {
                StatusCommands::viewPeers(nullptr, line);
                StatusCommands::viewUploads(nullptr, vu);
                UserMeta copy;
                upload->copyUserMeta(&copy);
                pause(r, 300);
            }
        });

        // The other client says hello again (the record is rewritten), then
        // goes, each after a random while.
        pause(random, 2000);
        far->send(hello(round % 2 ? "bob" : "carol"));
        pause(random, 2000);
        far.reset();
        EXPECT_TRUE(nettest::eventually([] { return Peer::liveCount() == 0; }));
        pause(random, 1000);
        stop = true;
        for (std::thread& t : users)
            t.join();
        while (messageQ.process()) {
        }
        // The connection is gone, yet its upload still reads it.
        EXPECT_TRUE(upload->getPeer()->isGone());
        EXPECT_NE(upload->getUserName().get(), nullptr);
        conClientApp.uploads.remove(upload);
        upload->release();
    }
}

TEST_F(PeerLifeTest, AnOfferForALinkThatWentGivesUp) {
    ScriptedPeer far = ScriptedPeer::dial(doorPort);
    far.send(hello("ann"));
    ASSERT_NE(listedPeer(kLoopback), nullptr);
    UserMeta probe;
    probe.clientId = kLoopback;
    {
        PeerRef peer = clientList.findPeer(&probe);
        ASSERT_TRUE(peer);
        DownloadState::postMessage(msgOfferPeer, peer.get());
        peer->close();
        ASSERT_TRUE(nettest::eventually([&] { return peer->isGone(); }));
    }
    // The message's reference is the last: the offer sends nothing on the
    // closed link and frees it.
    EXPECT_TRUE(messageQ.process());
    EXPECT_FALSE(messageQ.process());
    EXPECT_EQ(Peer::liveCount(), 0);
    EXPECT_TRUE(far.closedByClient());
}

}  // namespace
