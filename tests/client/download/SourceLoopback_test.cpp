// A download source that talks to a scripted client on 127.0.0.1 through
// the real open-connections list, peer connection and download pool: the
// bytes on the wire, in both directions.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/download/FileSource.h"
#include "client/gaps/GapCounter.h"
#include "client/partial/PartialFile.h"
#include "tests/client/download/DownloadTestSupport.h"
#include "tests/client/peer/PeerTestSupport.h"

namespace {

using peertest::frameOf;
using peertest::kLoopback;
using peertest::ScriptedPeer;
using recordbytes::u16;
using recordbytes::u32;

constexpr int32_t kPart = MD4Hash::partSize;

// The test plays the remote client behind a real listening socket. Preferences, the message
// poster, the pool and the queue list are shared by the whole program, so whatever SetUp or a test
// changes in them is put back in TearDown.
class SourceLoopbackTest : public peertest::PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        temp = dir.path() + "/temp";
        zq_make_directory(temp.c_str());
        const std::string incoming = dir.path() + "/incoming";
        zq_make_directory(incoming.c_str());
        preferences.setTempDir(temp.c_str());
        preferences.setIncomingDir(incoming.c_str());
        savedPSize = preferences.pSize.load();
        // Blocks of 1000 bytes keep the ranges short: the first three requested are 0 to 1000,
        // 1000 to 2000 and 2000 to 3000, and one small message completes a block.
        preferences.pSize = 1000;
        DownloadState::postMessage = dltest::Posted::record;
        dltest::Posted::list().clear();
        listener = nettest::listenLoopback(&port);
    }
    void TearDown() override {
        // Null when the test stopped before it found its download. Otherwise the download leaves
        // the pool first, and the test lets go of its pointer last.
        if (download != nullptr) {
            dlPool.remove(download);
            download->release();
        }
        ::close(listener);
        preferences.pSize = savedPSize;
        DownloadState::postMessage = savedPoster;
        remoteQueueList.clear();
        dlPool.mayConnect = true;
        PeerFixture::TearDown();
    }

    // The source's status, read under the download's lock.
    std::string status() {
        // The lock covers both the walk to the first source and the copy of its status; the
        // returned string is the caller's own. A missing or empty source list gives "(none)".
        download->lock();
        std::string out = "(none)";
        if (LL* list = download->sources())
            if (FileSource* s = static_cast<FileSource*>(list->first()))
                out = s->getStatus();
        download->unlock();
        return out;
    }
    // The status changes while the connection does its work, so the test polls for it instead of
    // reading it once.
    bool waitStatus(const std::string& want) {
        return nettest::eventually([&] { return status() == want; });
    }
    std::string nextFrame(ScriptedPeer& peer) { return testsupport::hex(peer.frame()); }
    static std::string hexFrame(const std::string& payload) {
        return testsupport::hex(frameOf(payload));
    }

    testsupport::TempDir dir;
    std::string temp;
    int listener = -1;
    int port = 0;
    int savedPSize = 184320;
    Download* download = nullptr;
    // Read when the fixture is built, which is before SetUp puts the recorder in its place.
    DownloadState::Poster savedPoster = DownloadState::postMessage;
};

TEST_F(SourceLoopbackTest, SourceConnectsQueuesIsGrantedAndFetchesItsRanges) {
    const MD4Hash h = dltest::testHash(0x30);
    const std::string hash = dltest::hashBytes(h);
    FileMeta record;
    record.setName("wire.bin");
    int size = kPart + 1000;  // two parts
    record.setSpecialTag(ST_SIZE, &size);
    record.hash = h;
    dlPool.download(&record);
    download = dlPool.find(h);
    ASSERT_NE(download, nullptr);

    // Sources are taken only once the download is active.
    dlPool.mayConnect = true;
    download->tick(100);
    dltest::HighUser user(kLoopback, port);
    download->addSource(&user);
    dlPool.mayConnect = true;
    download->tick(100);
    ASSERT_EQ(status(), "Waiting for Connection");

    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    const int fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    ScriptedPeer peer(fd);
    EXPECT_EQ(testsupport::hex(peer.frame()), testsupport::hex(peertest::ownHello()));
    peer.send(frameOf("\x4C" +
                      peertest::userRecord(peertest::hash16(0x40), kLoopback, port, "src") +
                      u32(peertest::kOwnServer) + u16(peertest::kOwnServerPort)));
    // The name, the part map and, on this first connection, the part hashes
    // are asked for.
    EXPECT_EQ(nextFrame(peer), hexFrame("\x58" + hash));
    EXPECT_EQ(nextFrame(peer), hexFrame("\x4F" + hash));
    EXPECT_EQ(nextFrame(peer), hexFrame("\x51" + hash));
    ASSERT_TRUE(waitStatus("Waiting for Chunks"));

    // It holds part 0 only: a needed part, so it asks for a slot.
    peer.send(frameOf("\x50" + hash + u16(2) + std::string(1, '\x01')));
    EXPECT_EQ(nextFrame(peer), hexFrame("\x54"));
    ASSERT_TRUE(waitStatus("On Queue"));

    // Granted: three blocks of part 0.
    peer.send(frameOf("\x55"));
    EXPECT_EQ(nextFrame(peer), hexFrame("\x47" + hash + u32(0) + u32(1000) + u32(2000) + u32(1000) +
                                        u32(2000) + u32(3000)));
    EXPECT_EQ(status(), "Transferring");

    // The first block arrives: one new block fills the freed place.
    peer.send(frameOf("\x46" + hash + u32(0) + u32(1000) + std::string(1000, 'a')));
    EXPECT_EQ(nextFrame(peer), hexFrame("\x47" + hash + u32(1000) + u32(2000) + u32(3000) +
                                        u32(2000) + u32(3000) + u32(4000)));
    // Bytes nobody asked for are dropped, ask for nothing, and the connection
    // stays: the next asked block is taken.
    peer.send(frameOf("\x46" + hash + u32(uint32_t(kPart)) + u32(uint32_t(kPart) + 1000) +
                      std::string(1000, 'b')));
    EXPECT_TRUE(peer.quietFor(300));
    peer.send(frameOf("\x46" + hash + u32(1000) + u32(2000) + std::string(1000, 'c')));
    EXPECT_EQ(nextFrame(peer), hexFrame("\x47" + hash + u32(2000) + u32(3000) + u32(4000) +
                                        u32(3000) + u32(4000) + u32(5000)));
    PartialFile* file = download->getPartialFile();
    ASSERT_TRUE(nettest::eventually([&] {
        download->lock();
        const uint32_t got = file->getTransferred();
        download->unlock();
        return got == 2000;
    }));
    EXPECT_EQ(dltest::counters(download->getProgress()),
              "(0,2000,2000)(2000,5000,1001)(5000," + std::to_string(kPart) + ",1)(" +
                  std::to_string(kPart) + "," + std::to_string(kPart + 1000) + ",0)");

    // The client goes away: the ranges go back and the source is bad.
    peer.closeNow();
    ASSERT_TRUE(waitStatus("Bad Source"));
    EXPECT_EQ(dltest::counters(download->getProgress()),
              "(0,2000,2000)(2000," + std::to_string(kPart) + ",1)(" + std::to_string(kPart) + "," +
                  std::to_string(kPart + 1000) + ",0)");
    const std::string onDisk = testsupport::readFile(temp + "/" + file->getTempFileName());
    EXPECT_EQ(onDisk.substr(0, 2000), std::string(1000, 'a') + std::string(1000, 'c'));
    EXPECT_TRUE(file->overlaps(kPart, kPart + 1000));
    EXPECT_EQ(dlPool.transfers.load(), 0);
}

}  // namespace
