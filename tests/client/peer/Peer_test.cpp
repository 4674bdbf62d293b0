// The client-to-client protocol over real loopback connections: a scripted
// peer that we dial and one that dials our listener, every message to exact
// bytes in both directions, hostile and malformed messages dropped with
// their connections, and the idle time-out.
#include <gtest/gtest.h>

#include "client/chat/ChatCall.h"
#include "client/chat/ChatCallList.h"
#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/download/RemoteQueueList.h"
#include "client/files/FileMeta.h"
#include "client/users/FriendList.h"
#include "client/peer/PeerDoor.h"
#include "client/server/ServerManager.h"
#include "framework/IPPort.h"
#include "framework/Packet.h"
#include "tests/client/peer/PeerTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace peertest;
using testsupport::hex;

// A listener on 127.0.0.1 that the client dials.
struct Listener {
    int fd = -1;
    int port = 0;
    // The members take their defaults before the body runs, so listenLoopback can write the port
    // it bound through the pointer and have it stay. Tests read port afterwards to fill in the
    // user they dial.
    Listener() { fd = nettest::listenLoopback(&port); }
    ~Listener() { ::close(fd); }
    // Blocks until the client's dial arrives. Each call gives a connection with a descriptor of
    // its own and leaves the listener open, so one test can take a second connection from the same
    // port.
    ScriptedPeer accept() const { return ScriptedPeer(::accept(fd, nullptr, nullptr)); }
};

class PeerTest : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        openDoor();
    }
    void TearDown() override {
        PeerFixture::TearDown();
        EXPECT_EQ(peerDoor, nullptr);
        for (FileMeta* record : shared)
            delete record;
    }

    // A complete shared file (it has a local path) or a partial one.
    FileMeta* share(int hashFirst, const char* name, int parts, bool complete = true) {
        // Only the first hash byte is set, which is the form hashOf builds for the wire, so
        // share(0x01, ...) is the file that a request with hashOf(1) names.
        FileMeta* record = new FileMeta();
        record->hash.bytes[0] = uint8_t(hashFirst);
        record->setName(name);
        if (complete)
            record->setPath("/shared/file");
        for (int i = 0; i < parts; i++) {
            // Digest i is sixteen bytes of 0xA0 + i. With parts = 2 the answer must carry sixteen
            // A0 and then sixteen A1, which shows a wrong order as well as a wrong count.
            MD4Hash digest;
            for (int j = 0; j < 16; j++)
                digest.bytes[j] = uint8_t(0xA0 + i);
            record->addPartHash(digest);
        }
        // The shared list and the fixture hold the same pointer. The list is only cleared at the
        // end, and the delete happens through the shared vector, so a test must not delete a
        // record itself.
        clientApp.sharedFiles.add(record);
        shared.push_back(record);
        return record;
    }
    // The sixteen bytes a peer sends for a record made by share with the same first byte. Hashes
    // that no test shared, such as hashOf(9), serve as unknown files.
    static std::string hashOf(int first) {
        std::string h(16, '\0');
        h[0] = char(first);
        return h;
    }

    std::vector<FileMeta*> shared;
};

TEST_F(PeerTest, OutgoingConnectSendsTheHelloAndTheAnswerFillsTheRecord) {
    Listener listener;
    UserMeta target;
    target.clientId = kLoopback;
    target.port = uint16_t(listener.port);
    PeerRef out;
    EXPECT_EQ(clientList.connect(&target, &out), 1);
    EXPECT_EQ(out.get(), nullptr);
    ScriptedPeer peer = listener.accept();
    EXPECT_EQ(hex(peer.frame()), hex(ownHello()));
    // Listed as soon as the connect succeeded, with the dialled ID and port.
    Peer* listed = listedPeer(kLoopback);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(userOf(listed)->port, listener.port);

    peer.send(frameOf("\x4C" + userRecord(hash16(0x30), kLoopback, listener.port, "bob") +
                      u32(0x0300007F) + u16(4242)));
    ASSERT_TRUE(nettest::eventually([&] {
        auto copy = userOf(listed);
        return copy->getName() != nullptr && std::string(copy->getName()) == "bob";
    }));
    EXPECT_STREQ(listed->name(), "bob");
    auto record = userOf(listed);
    EXPECT_EQ(record->serverIp, 0x0300007Fu);
    EXPECT_EQ(record->serverPort, 4242);
    EXPECT_EQ(record->hash.bytes[0], 0x30);
    // Reached again: the open connection, even when no new one would fit.
    preferences.maxCon = 0;
    EXPECT_EQ(clientList.connect(&target, &out), 0);
    EXPECT_EQ(out.get(), listed);
    EXPECT_EQ(clientList.count(), 1);
}

TEST_F(PeerTest, IncomingHelloIsAnsweredAndOnlyThenListed) {
    ScriptedPeer peer = ScriptedPeer::dial(doorPort);
    peer.send(frameOf(std::string("\x4A", 1)));  // not a hello: answered, not listed
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x4B" + u32(0))));
    // Reading the answer first makes this check meaningful: the message has been handled by now,
    // so an empty list is the result and not just a matter of timing.
    EXPECT_EQ(clientList.count(), 0);
    peer.send(frameOf("\x01\x10" + userRecord(hash16(0x40), kLoopback, 5000, "ann") +
                      u32(kOwnServer) + u16(kOwnServerPort)));
    EXPECT_EQ(hex(peer.frame()), hex(ownHelloAnswer()));
    Peer* listed = listedPeer(kLoopback);
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->getName(), "ann");
    EXPECT_EQ(userOf(listed)->port, 5000);
    // A second hello on the same connection does not list it twice.
    peer.send(frameOf("\x01\x10" + userRecord(hash16(0x40), kLoopback, 5000, "ann") +
                      u32(kOwnServer) + u16(kOwnServerPort)));
    EXPECT_EQ(hex(peer.frame()), hex(ownHelloAnswer()));
    EXPECT_EQ(clientList.count(), 1);
    // The second record replaces the first one's tags. Were they appended, the Name tag would be
    // there twice and the count would be 2.
    EXPECT_EQ(userOf(listed)->getTags()->count(), 1);
}

// The connection's address follows the ID: its failure line names it.
TEST_F(PeerTest, HelloWithIdZeroTakesTheAddressOfTheOtherEnd) {
    ui.verbose = true;
    ScriptedPeer peer = helloFrom(doorPort, 0, "zero");
    ASSERT_NE(listedPeer(kLoopback), nullptr);
    // A file-status request needs a hash of 16 bytes and only 3 follow the opcode, so reading it
    // fails and the connection is dropped. That is the simplest way to make the failure line
    // appear.
    peer.send(frameOf("\x4F" + std::string(3, 'x')));
    EXPECT_TRUE(peer.closedByClient());
    EXPECT_TRUE(nettest::eventually([&] {
        return ui.text().find("Exception in Connection::doTask 16777343\n") != std::string::npos;
    }));
}

TEST_F(PeerTest, IdChangeUpdatesTheRecordAndTheAddress) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    Peer* listed = listedPeer(kLoopback);
    ASSERT_NE(listed, nullptr);
    peer.send(frameOf("\x4D" + u32(0x0500007F) + u32(0x0600007F)));
    // Looking the peer up by its new ID must give the same object, so the change was made in place
    // and did not open or list another connection.
    ASSERT_EQ(listedPeer(0x0500007F), listed);
    EXPECT_EQ(userOf(listed)->serverIp, 0x0600007Fu);
    ui.verbose = true;
    peer.send(frameOf("\x4F" + std::string(3, 'x')));
    EXPECT_TRUE(peer.closedByClient());
    EXPECT_TRUE(nettest::eventually([&] {
        return ui.text().find("Exception in Connection::doTask 83886207\n") != std::string::npos;
    }));
}

// Requests from the other client and the exact answers, in one conversation.
TEST_F(PeerTest, RequestsGetTheirExactAnswers) {
    share(0x01, "whole.bin", 2);
    share(0x02, "one-part.txt", 0);
    share(0x03, "partial.avi", 3, false);
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    const std::string parts2 = std::string(16, char(0xA0)) + std::string(16, char(0xA1));
    // Requests and answers are payloads without their frame header. A status answer is opcode,
    // hash and a u16 part count; with count 0 no map follows, which gives 1 + 16 + 2 = 19 bytes.
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"status of a complete file: 19 bytes", "\x4F" + hashOf(1), "\x50" + hashOf(1) + u16(0)},
        {"status of a partial file without its download", "\x4F" + hashOf(3),
         "\x50" + hashOf(3) + u16(0)},
        {"status of a file not shared", "\x4F" + hashOf(9), "\x48" + hashOf(9)},
        {"part hashes", "\x51" + hashOf(1), "\x52" + hashOf(1) + u16(2) + parts2},
        {"part hashes of a one-part file", "\x51" + hashOf(2), "\x52" + hashOf(2) + u16(0)},
        {"part hashes of a file not shared", "\x51" + hashOf(9), "\x48" + hashOf(9)},
        {"file name", "\x58" + hashOf(2), "\x59" + hashOf(2) + str("one-part.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.send(frameOf(c.request));
        EXPECT_EQ(hex(peer.frame()), hex(frameOf(c.answer)));
    }
    // A file-name request for a file not shared gets no answer: the next
    // answer is that of the next request.
    peer.send(frameOf("\x58" + hashOf(9)));
    peer.send(frameOf("\x4F" + hashOf(8)));
    // Answers come in the order of the requests on one connection. A reply to the unanswered name
    // request would be read here first and fail the comparison, so no timed wait for silence is
    // needed.
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x48" + hashOf(8))));
}

TEST_F(PeerTest, SharedFilesRequestGetsTheWholeListInItsNetworkForm) {
    FileMeta* a = share(0x01, "a.txt", 0);
    const int five = 5;
    // A second tag makes the two records differ in length and tag count, so a list that wrote a
    // fixed number of tags would not match.
    a->setSpecialTag(2, &five);
    share(0x02, "b", 0);
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    peer.send(frameOf(std::string("\x4A", 1)));
    // A record is the hash, a u32 ID, a u16 port, the tag count and the tags. The local path that
    // share sets is not among the expected bytes, so it must not be sent to the other client.
    const std::string recordA = hashOf(1) + u32(0) + u16(0) + u32(2) + specialStr(1, "a.txt") +
                                recordbytes::specialInt(2, 5);
    const std::string recordB = hashOf(2) + u32(0) + u16(0) + u32(1) + specialStr(1, "b");
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x4B" + u32(2) + recordA + recordB)));
}

TEST_F(PeerTest, MessagesForFilesNotDownloadedAreReadAndDropped) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    // Hash 7 belongs to no download. The messages are well formed, so they must be read to their
    // end and ignored: the map of 10 parts, for example, has its 10 bits in 2 bytes.
    const std::string dropped[] = {
        "\x46" + hashOf(7) + u32(0) + u32(3) + "abc",
        "\x48" + hashOf(7),
        "\x50" + hashOf(7) + u16(10) + std::string(2, char(0xFF)),
        "\x50" + hashOf(7) + u16(0),
        "\x52" + hashOf(7) + u16(1) + std::string(16, 'h'),
        "\x59" + hashOf(7) + str("name"),
        "\x53",
        "\x57",
    };
    for (const std::string& message : dropped)
        peer.send(frameOf(message));
    // The connection is still there and answers.
    peer.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x48" + hashOf(8))));
}

TEST_F(PeerTest, OutOfDateAndUnknownOpcodesKeepTheConnection) {
    ui.verbose = true;
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    // The space after \x05 is needed: a hex escape takes in every hex digit that follows, so
    // without it the a of the text would become part of the opcode.
    peer.send(frameOf("\x05 anything at all"));
    peer.send(frameOf("\x77\x01\x02"));
    peer.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x48" + hashOf(8))));
    const std::string text = ui.text();
    EXPECT_NE(text.find("Either your client or one you are connected to is out of date.\n"),
              std::string::npos);
    // The opcode is reported in decimal: 0x77 is 119. The status answer read above shows that both
    // odd messages were handled before the text was fetched.
    EXPECT_NE(text.find("Unknown msg from Connection: 119\n"), std::string::npos);
}

// Every sending operation to exact bytes, on a connection we dialled.
TEST_F(PeerTest, SendingOperationsWriteExactFrames) {
    Listener listener;
    UserMeta target;
    target.clientId = kLoopback;
    target.port = uint16_t(listener.port);
    PeerRef out;
    ASSERT_EQ(clientList.connect(&target, &out), 1);
    ScriptedPeer peer = listener.accept();
    EXPECT_EQ(hex(peer.frame()), hex(ownHello()));
    Peer* p = listedPeer(kLoopback);
    ASSERT_NE(p, nullptr);
    MD4Hash hash;
    hash.bytes[0] = 0x42;
    Download download;
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string frame;
    } cases[] = {
        {"hello answer", [&] { p->sendHelloAnswer(); }, ownHelloAnswer()},
        {"ID change", [&] { p->sendIdChange(); }, frameOf("\x4D" + u32(kOwnId) + u32(kOwnServer))},
        {"part-hash request", [&] { p->askHashSet(hash); }, frameOf("\x51" + hashOf(0x42))},
        {"slot request", [&] { p->askUploadSlot(); }, frameOf(std::string("\x54", 1))},
        {"slot granted", [&] { p->sendSlotGranted(); }, frameOf(std::string("\x55", 1))},
        {"slot release", [&] { p->cancelTransfer(); }, frameOf(std::string("\x56", 1))},
        {"upload stopped", [&] { p->sendUploadStopped(); }, frameOf(std::string("\x57", 1))},
        {"part request: 41 bytes",
         [&] { p->requestParts(&download, 0, 100, 0x01020304, 10, 200, 0x05060708); },
         frameOf("\x47" + std::string(16, '\0') + u32(0) + u32(100) + u32(0x01020304) + u32(10) +
                 u32(200) + u32(0x05060708))},
        {"end of download", [&] { p->sendEndOfDownload(hash); }, frameOf("\x49" + hashOf(0x42))},
        {"no such file", [&] { p->sendNoFile(hash); }, frameOf("\x48" + hashOf(0x42))},
        {"file-name request", [&] { p->askFileName(hash); }, frameOf("\x58" + hashOf(0x42))},
        {"shared-files request", [&] { p->askSharedFiles(); }, frameOf(std::string("\x4A", 1))},
        {"chat", [&] { p->sendChat("hi there"); }, frameOf("\x4E" + str("hi there"))},
        {"empty shared list", [&] { p->sendSharedFiles(); }, frameOf("\x4B" + u32(0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        EXPECT_EQ(hex(peer.frame()), hex(c.frame));
    }
    // Without a known file size nothing is asked, and nothing is sent for no
    // download.
    EXPECT_FALSE(p->askFileStatus(&download));
    EXPECT_FALSE(p->askFileStatus(nullptr));
    p->requestParts(nullptr, 0, 0, 0, 1, 1, 1);
    EXPECT_TRUE(peer.quietFor(100));
}

// Hostile and malformed messages: each closes its connection, and a hello
// that fails announces nothing and lists nothing.
TEST_F(PeerTest, MalformedMessagesCloseTheConnection) {
    const std::string goodRecord = userRecord(hash16(0x40), kLoopback, 5000, "ann");
    // The bytes are complete frames, header included, because some cases break the header itself.
    // The one that announces 70000 bytes sends a single byte of them, so the client has to close
    // on the length alone and not wait for the rest.
    struct Case {
        const char* what;
        std::string bytes;  // everything the peer sends
    } cases[] = {
        {"hello with hash length 15",
         frameOf("\x01\x0F" + goodRecord + u32(kOwnServer) + u16(kOwnServerPort))},
        {"hello cut inside the record", frameOf("\x01\x10" + goodRecord.substr(0, 20))},
        {"hello without its server fields", frameOf("\x01\x10" + goodRecord)},
        {"hello whose tag count is beyond the frame",
         frameOf("\x01\x10" + hash16(0x40) + u32(kLoopback) + u16(5000) + u32(100000) +
                 specialStr(1, "ann") + u32(kOwnServer) + u16(kOwnServerPort))},
        {"hello whose name length is beyond the frame",
         frameOf("\x01\x10" + hash16(0x40) + u32(kLoopback) + u16(5000) + u32(1) + "\x02" + u16(1) +
                 "\x01" + u16(60000) + "ann" + u32(kOwnServer) + u16(kOwnServerPort))},
        {"hello answer cut", frameOf("\x4C" + goodRecord.substr(0, 5))},
        {"ID change cut", frameOf("\x4D" + u32(5))},
        {"file-status request with half a hash", frameOf("\x4F" + std::string(8, 'x'))},
        {"file status whose map is beyond the frame",
         frameOf("\x50" + hashOf(7) + u16(200) + std::string(3, '\xFF'))},
        {"file status without its map", frameOf("\x50" + hashOf(7))},
        {"part hashes cut", frameOf("\x52" + std::string(10, 'x'))},
        {"part data cut in the hash", frameOf("\x46" + std::string(5, 'x'))},
        {"shared files whose count is beyond the frame", frameOf("\x4B" + u32(1000000))},
        {"shared files with a damaged record",
         frameOf("\x4B" + u32(1) + hashOf(1) + u32(0) + u16(0) + u32(3) + specialStr(1, "a"))},
        {"chat whose text is beyond the frame", frameOf("\x4E" + u16(500) + "short")},
        {"file name cut", frameOf("\x59" + hashOf(7).substr(0, 3))},
        {"end of download cut", frameOf(std::string("\x49", 1))},
        {"frame marker other than 0xE3", nettest::frame("\x4A", 0xE4)},
        {"first frame above 64 KiB", "\xE3" + u32(70000) + "\x4B"},
        {"frame length 0", "\xE3" + u32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a connection of its own, because a correct client has closed the one
        // before. None of them gets as far as a valid hello, so the list must still be empty after
        // every case.
        ScriptedPeer peer = ScriptedPeer::dial(doorPort);
        peer.send(c.bytes);
        EXPECT_TRUE(peer.closedByClient());
        EXPECT_EQ(clientList.count(), 0);
    }
}

TEST_F(PeerTest, MalformedMessageAfterTheHelloUnlistsTheConnection) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    ASSERT_NE(listedPeer(kLoopback), nullptr);
    peer.send(frameOf("\x4F" + std::string(3, 'x')));
    EXPECT_TRUE(peer.closedByClient());
    // The other end can see the socket close before the peer has left the list, so the count is
    // polled and not read once.
    EXPECT_TRUE(nettest::eventually([] { return clientList.count() == 0; }));
}

TEST_F(PeerTest, ListenerRefusesAtTwiceTheConnectionLimit) {
    // Only peer links count; the door, also one of the loop's connections,
    // does not.
    preferences.maxCon = 1;
    ScriptedPeer first = ScriptedPeer::dial(doorPort);
    first.send(frameOf(std::string("\x4A", 1)));
    EXPECT_EQ(hex(first.frame()), hex(frameOf("\x4B" + u32(0))));
    ScriptedPeer between = ScriptedPeer::dial(doorPort);
    between.send(frameOf(std::string("\x4A", 1)));
    EXPECT_EQ(hex(between.frame()), hex(frameOf("\x4B" + u32(0))));
    // Two peer links now: at 2 x maxCon the next one is closed at once.
    ScriptedPeer second = ScriptedPeer::dial(doorPort);
    EXPECT_TRUE(second.closedByClient());
    EXPECT_FALSE(door->acceptAllowed());
    preferences.maxCon = 2;
    EXPECT_TRUE(door->acceptAllowed());
    ScriptedPeer third = ScriptedPeer::dial(doorPort);
    third.send(frameOf(std::string("\x4A", 1)));
    EXPECT_EQ(hex(third.frame()), hex(frameOf("\x4B" + u32(0))));
}

TEST_F(PeerTest, SilentConnectionsAreClosedAfterTheIdleLimit) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    Peer* listed = listedPeer(kLoopback);
    ASSERT_NE(listed, nullptr);
    // A message sets the idle time to 1, not 0, and the sums below start from that value. The wait
    // lets the socket loop finish with the hello before the ticks are added.
    ASSERT_TRUE(nettest::eventually([&] { return listed->getIdleTime() == 1; }));
    // 1 + 119,999 is exactly the limit: still open.
    clientList.tick(119999);
    EXPECT_EQ(listed->getIdleTime(), 120000);
    EXPECT_FALSE(listed->isClosing());
    // A message resets the count.
    peer.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x48" + hashOf(8))));
    EXPECT_EQ(listed->getIdleTime(), 1);
    // From 1 this gives 119950, still within the limit of 120000; the next 100 bring it to 120050
    // and past it. Had the message not reset the count, this first tick would already close the
    // connection.
    clientList.tick(119949);
    EXPECT_FALSE(listed->isClosing());
    clientList.tick(100);
    EXPECT_TRUE(peer.closedByClient());
    EXPECT_TRUE(nettest::eventually([] { return clientList.count() == 0; }));
}

TEST_F(PeerTest, AcceptedLinksThatNeverSayHelloMeetTheSameIdleLimit) {
    ScriptedPeer silent = ScriptedPeer::dial(doorPort);
    // Asks and is answered, but never says hello: its questions are no
    // activity.
    ScriptedPeer asking = ScriptedPeer::dial(doorPort);
    // Sends a hello answer where no hello was sent: that says nothing of
    // who it is, so its chat is dropped unanswered and opens no call, and
    // its answers are no activity either.
    ScriptedPeer answering = ScriptedPeer::dial(doorPort);
    const std::string unasked = frameOf("\x4C" + userRecord(hash16(0x41), 0x0900007F, 5000, "eve") +
                                        u32(kOwnServer) + u16(kOwnServerPort));
    ScriptedPeer talker = helloFrom(doorPort, kLoopback, "ann");
    ASSERT_TRUE(nettest::eventually([] { return Peer::liveCount() == 4; }));
    EXPECT_EQ(clientList.count(), 1);
    const int callsBefore = chatCallList.count();
    answering.send(unasked);
    answering.send(frameOf("\x4E" + str("it is me")));
    answering.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(answering.frame()), hex(frameOf("\x48" + hashOf(8))));
    EXPECT_EQ(chatCallList.count(), callsBefore);
    EXPECT_EQ(clientList.count(), 1);
    clientList.tick(119999);
    // The talker answers in between; the silent one does not.
    talker.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(talker.frame()), hex(frameOf("\x48" + hashOf(8))));
    asking.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(asking.frame()), hex(frameOf("\x48" + hashOf(8))));
    answering.send(unasked);
    answering.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(answering.frame()), hex(frameOf("\x48" + hashOf(8))));
    clientList.tick(1);
    clientList.tick(1);
    EXPECT_TRUE(silent.closedByClient());
    EXPECT_TRUE(asking.closedByClient());
    EXPECT_TRUE(answering.closedByClient());
    EXPECT_TRUE(nettest::eventually([] { return Peer::liveCount() == 1; }));
    EXPECT_EQ(clientList.count(), 1);
}

TEST_F(PeerTest, ChatBeforeTheHelloIsDroppedAndOpensNoCall) {
    const int callsBefore = chatCallList.count();
    ScriptedPeer early = ScriptedPeer::dial(doorPort);
    for (int i = 0; i < 20; i++)
        early.send(frameOf("\x4E" + str("hello?")));
    // The link stays and answers what it may ask; no chat refused came back.
    early.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(early.frame()), hex(frameOf("\x48" + hashOf(8))));
    EXPECT_EQ(chatCallList.count(), callsBefore);
    // A user known by neither hash nor address gets no call from the work
    // queue either.
    UserMeta nobody;
    EXPECT_EQ(chatCallList.getOrOpen(&nobody), nullptr);
    EXPECT_EQ(chatCallList.count(), callsBefore);
}

// A user's hash and client ID belong to the first live link that claims
// them: a second link claiming the same hash, or the same ID, is known by
// what it holds of its own only. It is not found as the user, overwrites no
// friend, speaks in no call of the user's and gives up no remote queue place
// of the user's; a link that holds nothing of what it claims has its chat
// dropped. Once the holder has gone the next link to claim the hash holds it.
TEST_F(PeerTest, AnIdentityHeldByALiveLinkIsNotTakenOverByAnother) {
    const auto hello = [&](int hashFirst, uint32_t id, const std::string& name) {
        ScriptedPeer peer = ScriptedPeer::dial(doorPort);
        const std::string hash = hashFirst < 0 ? std::string(16, '\0') : hash16(hashFirst);
        peer.send(frameOf("\x01\x10" + userRecord(hash, id, 5000, name) + u32(kOwnServer) +
                          u16(kOwnServerPort)));
        EXPECT_EQ(hex(peer.frame()), hex(ownHelloAnswer()));
        return peer;
    };
    // The listed connection whose record has that name, with a reference.
    const auto named = [&](const char* name) {
        PeerRef found;
        nettest::eventually([&] {
            clientList.lock();
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(&clientList, &cursor)) {
                Peer* peer = static_cast<Peer*>(value);
                if (peer->getName().get() != nullptr && std::string(peer->getName().get()) == name)
                    found = PeerRef(peer);
            }
            clientList.unlock();
            return bool(found);
        });
        return found;
    };
    // The client ID of the call found for user; 0 for none.
    const auto callOf = [](UserMeta* user) {
        ChatCall* call = chatCallList.find(user);
        chatCallList.lock();
        const uint32_t id = call != nullptr ? call->getUser()->clientId : 0;
        chatCallList.unlock();
        return id;
    };
    const int callsBefore = chatCallList.count();
    preferences.pmAllow = ChatCallList::PM_EVERYONE;
    UserMeta holder;
    for (int i = 0; i < 16; i++)
        holder.hash.bytes[i] = uint8_t(0x60 + i);
    friendList.add(&holder);
    UserMeta* buddy = static_cast<UserMeta*>(friendList.get(friendList.count() - 1));
    ASSERT_NE(buddy, nullptr);

    ScriptedPeer first = hello(0x60, 0x0300007F, "first");
    PeerRef firstLink = named("first");
    ASSERT_TRUE(firstLink);
    ASSERT_TRUE(nettest::eventually([&] {
        friendList.lock();
        const bool connected = buddy->friendState == UserMeta::FRIEND_CONNECTED;
        friendList.unlock();
        return connected;
    }));
    remoteQueueList.askSlot(firstLink.get());
    EXPECT_EQ(hex(first.frame()), hex(frameOf("\x54")));
    ASSERT_NE(remoteQueueList.find(holder.hash), nullptr);
    first.send(frameOf("\x4E" + str("it is me")));
    ASSERT_TRUE(nettest::eventually([&] { return chatCallList.count() == callsBefore + 1; }));
    EXPECT_EQ(callOf(&holder), 0x0300007Fu);

    // The same hash with an ID of its own, and a hash of its own with the
    // first link's ID: each is found by its own part only.
    ScriptedPeer sameHash = hello(0x60, 0x0400007F, "second");
    ScriptedPeer sameId = hello(0x70, 0x0300007F, "third");
    PeerRef secondLink = named("second");
    PeerRef thirdLink = named("third");
    ASSERT_TRUE(secondLink && thirdLink);
    EXPECT_EQ(clientList.findPeer(&holder).get(), firstLink.get());
    UserMeta firstId;
    firstId.clientId = 0x0300007F;
    UserMeta secondId;
    secondId.clientId = 0x0400007F;
    EXPECT_EQ(clientList.findPeer(&firstId).get(), firstLink.get());
    EXPECT_EQ(clientList.findPeer(&secondId).get(), secondLink.get());
    EXPECT_FALSE(secondLink->isUser(&holder));
    EXPECT_FALSE(thirdLink->isUser(&firstId));
    UserMeta thirdHash;
    for (int i = 0; i < 16; i++)
        thirdHash.hash.bytes[i] = uint8_t(0x70 + i);
    EXPECT_TRUE(thirdLink->isUser(&thirdHash));
    friendList.lock();
    EXPECT_EQ(buddy->clientId, 0x0300007Fu);
    EXPECT_STREQ(buddy->getName(), "first");
    friendList.unlock();
    // Its chat opens a call of its own, known by its ID; the holder's call
    // keeps its user. A slot grant that no download takes is released on
    // its own link and leaves the holder's queue place.
    sameHash.send(frameOf("\x4E" + str("it is me")));
    sameHash.send(frameOf("\x53"));
    sameHash.send(frameOf("\x55"));
    EXPECT_EQ(hex(sameHash.frame()), hex(frameOf("\x56")));
    EXPECT_EQ(chatCallList.count(), callsBefore + 2);
    EXPECT_EQ(callOf(&holder), 0x0300007Fu);
    EXPECT_EQ(callOf(&secondId), 0x0400007Fu);
    EXPECT_NE(remoteQueueList.find(holder.hash), nullptr);
    // The holder's own grant gives the place up.
    first.send(frameOf("\x55"));
    EXPECT_EQ(hex(first.frame()), hex(frameOf("\x56")));
    EXPECT_EQ(remoteQueueList.find(holder.hash), nullptr);

    // A link that changes its ID to one held elsewhere is no longer found
    // by an ID.
    ScriptedPeer changer = hello(0x80, 0x0500007F, "changer");
    PeerRef changerLink = named("changer");
    ASSERT_TRUE(changerLink);
    UserMeta changerId;
    changerId.clientId = 0x0500007F;
    EXPECT_TRUE(changerLink->isUser(&changerId));
    changer.send(frameOf("\x4D" + u32(0x0300007F) + u32(kOwnServer)));
    EXPECT_TRUE(nettest::eventually([&] { return !changerLink->isUser(&changerId); }));
    EXPECT_FALSE(changerLink->isUser(&firstId));
    EXPECT_EQ(clientList.findPeer(&firstId).get(), firstLink.get());

    // Users with an all-zero hash are told apart by their ID: two of them
    // hold their own; a third with the ID of one holds nothing, and its
    // chat is dropped.
    ScriptedPeer zeroA = hello(-1, 0x0600007F, "zeroA");
    ScriptedPeer zeroB = hello(-1, 0x0700007F, "zeroB");
    ScriptedPeer zeroC = hello(-1, 0x0600007F, "zeroC");
    EXPECT_TRUE(named("zeroA")->holdsIdentity());
    EXPECT_TRUE(named("zeroB")->holdsIdentity());
    EXPECT_FALSE(named("zeroC")->holdsIdentity());
    const int callsNow = chatCallList.count();
    zeroC.send(frameOf("\x4E" + str("it is me")));
    zeroC.send(frameOf("\x4F" + hashOf(8)));
    EXPECT_EQ(hex(zeroC.frame()), hex(frameOf("\x48" + hashOf(8))));
    EXPECT_EQ(chatCallList.count(), callsNow);

    // The holder goes: the link that claimed its hash while it was there
    // still does not hold it, and the next link to claim the hash holds it.
    firstLink.reset();
    first.closeNow();
    ASSERT_TRUE(nettest::eventually([&] { return !clientList.findPeer(&holder); }));
    EXPECT_FALSE(secondLink->isUser(&holder));
    ScriptedPeer next = hello(0x60, 0x0800007F, "next");
    PeerRef nextLink = named("next");
    ASSERT_TRUE(nextLink);
    EXPECT_EQ(clientList.findPeer(&holder).get(), nextLink.get());

    friendList.remove(buddy);
    chatCallList.deleteAll();
}

// A link closed in the middle of a large frame gives the frame's buffer back
// at once, even while another thread still holds a reference on it.
TEST_F(PeerTest, HalfReceivedFrameIsFreedWhenTheLinkCloses) {
    const int64_t before = Packet::receiveHeld();
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    Peer* listed = listedPeer(kLoopback);
    ASSERT_NE(listed, nullptr);
    PeerRef held(listed);
    constexpr uint32_t kLength = 8u << 20;
    const std::string header = std::string("\xE3", 1) + u32(kLength);
    peer.send(header + "\x4F" + std::string((2u << 20) - 1, 'x'));
    ASSERT_TRUE(nettest::eventually([&] { return Packet::receiveHeld() > before; }));
    peer.closeNow();
    ASSERT_TRUE(nettest::eventually([&] { return held->isGone(); }));
    EXPECT_EQ(Packet::receiveHeld(), before);
}

TEST_F(PeerTest, BroadcastSendsOneCopyToEveryListedConnection) {
    // With nobody listed the packet is only deleted.
    Packet* nobody = new Packet(1);
    nobody->getPayload().write_8(0x4D);
    clientList.broadcast(nobody);

    ScriptedPeer a = helloFrom(doorPort, kLoopback, "ann");
    // The second peer claims another ID although it too dials from 127.0.0.1. An ID other than 0
    // is taken as sent, so the two are listed as different users.
    ScriptedPeer b = helloFrom(doorPort, 0x0200007F, "bob");
    ASSERT_TRUE(nettest::eventually([] { return clientList.count() == 2; }));
    // Nine bytes hold the opcode and two u32 values, 1 + 4 + 4. The packet passes to broadcast,
    // which deletes it even when nobody is listed, so it must not be used or deleted here
    // afterwards.
    Packet* change = new Packet(9);
    change->getPayload().write_8(0x4D);
    change->getPayload().write_32(0x0700007F);
    change->getPayload().write_32(kOwnServer);
    clientList.broadcast(change);
    const std::string expected = frameOf("\x4D" + u32(0x0700007F) + u32(kOwnServer));
    EXPECT_EQ(hex(a.frame()), hex(expected));
    EXPECT_EQ(hex(b.frame()), hex(expected));
}

// The friend list hears of a connection that closes only when a message
// arrived on it.
TEST_F(PeerTest, ClosingConnectionIsAnnouncedOnlyAfterAMessage) {
    Listener listener;
    UserMeta target;
    target.clientId = kLoopback;
    target.port = uint16_t(listener.port);
    friendList.add(&target);
    UserMeta* buddy = static_cast<UserMeta*>(friendList.get(friendList.count() - 1));
    ASSERT_NE(buddy, nullptr);

    // Dialled, never answered: closing it tells the friends nothing.
    PeerRef out;
    ASSERT_EQ(clientList.connect(&target, &out), 1);
    {
        ScriptedPeer silent = listener.accept();
        EXPECT_EQ(hex(silent.frame()), hex(ownHello()));
        ASSERT_NE(listedPeer(kLoopback), nullptr);
        friendList.lock();
        buddy->friendState = UserMeta::FRIEND_CONNECTED;
        friendList.unlock();
    }
    ASSERT_TRUE(nettest::eventually([] { return clientList.count() == 0; }));
    friendList.lock();
    EXPECT_EQ(buddy->friendState, UserMeta::FRIEND_CONNECTED);
    friendList.unlock();

    // Answered: the friend is connected, then disconnected when it closes.
    ASSERT_TRUE(nettest::eventually([&] { return clientList.connect(&target, &out) == 1; }));
    {
        ScriptedPeer answering = listener.accept();
        EXPECT_EQ(hex(answering.frame()), hex(ownHello()));
        answering.send(frameOf("\x4C" + userRecord(hash16(0x30), kLoopback, listener.port, "b") +
                               u32(0x0300007F) + u16(4242)));
        EXPECT_TRUE(nettest::eventually([&] {
            friendList.lock();
            const bool connected =
                buddy->friendState == UserMeta::FRIEND_CONNECTED && buddy->getName() != nullptr;
            friendList.unlock();
            return connected;
        }));
    }
    ASSERT_TRUE(nettest::eventually([] { return clientList.count() == 0; }));
    EXPECT_TRUE(nettest::eventually([&] {
        friendList.lock();
        const bool gone = buddy->friendState == UserMeta::FRIEND_NOT_CONNECTED;
        friendList.unlock();
        return gone;
    }));
    friendList.remove(buddy);
}

TEST_F(PeerTest, FailedConnectLeavesNothingBehind) {
    const int port = testsupport::freeLoopbackPort();  // nobody listens there
    UserMeta target;
    target.clientId = kLoopback;
    target.port = uint16_t(port);
    PeerRef out;
    EXPECT_EQ(clientList.connect(&target, &out), 1);
    usleep(300000);
    EXPECT_EQ(clientList.count(), 0);
    EXPECT_EQ(pool.getCount(), 1);  // the listener alone
}

// How another user is reached, by the two client IDs; no dial leaves
// 127.0.0.0/8 and the low-ID cases dial nothing.
TEST_F(PeerTest, ReachingAUserFollowsTheClientIds) {
    ui.verbose = true;
    struct Case {
        const char* what;
        uint32_t own;
        uint32_t id;
        int port;
        uint32_t server;
        int result;
    } cases[] = {
        {"this client by its high ID and port", kOwnId, kOwnId, kOwnPort, 0, 3},
        {"0xFFFFFF is a low ID: a callback, refused without a server", kOwnId, 0xFFFFFF, 1,
         0x0300007F, 3},
        {"a low ID from a high one: refused without a server", kOwnId, 5, 1, 0x0300007F, 3},
        {"this client by its low ID and server", 5, 5, 1, kOwnServer, 3},
        {"the same low ID on another server", 5, 5, 1, 0x0300007F, 2},
        {"both low", 5, 0xFFFFFF, 1, kOwnServer, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preferences.setClientID(c.own);
        UserMeta user;
        user.clientId = c.id;
        user.port = uint16_t(c.port);
        user.serverIp = c.server;
        user.serverPort = 4661;
        PeerRef out;
        EXPECT_EQ(clientList.connect(&user, &out), c.result);
        EXPECT_EQ(out.get(), nullptr);
    }
    EXPECT_EQ(pool.getCount(), 1);
    // Too many connections: no peer link is open (the listener does not
    // count) and the limit is 0.
    preferences.setClientID(kOwnId);
    preferences.maxCon = 0;
    UserMeta far;
    far.clientId = kLoopback;
    far.port = 1;
    PeerRef out;
    EXPECT_EQ(clientList.connect(&far, &out), 4);
    EXPECT_NE(ui.text().find("Can't accept more connections.\n"), std::string::npos);
    EXPECT_EQ(clientList.connect(nullptr, &out), 3);
}

// A low-ID user is reached through the index server this client is logged
// in to: the server is asked to have the user call back (its message 28).
TEST_F(PeerTest, LowIdUserIsAskedThroughTheServerToCallBack) {
    Listener server;
    serverManager.setSocketPool(&pool);
    IPPort* address = new IPPort();
    address->ip = kLoopback;
    address->port = server.port;
    serverManager.connectTo(address);
    ScriptedPeer link = server.accept();
    const std::string login = link.frame();
    ASSERT_GE(login.size(), 6u);
    EXPECT_EQ(uint8_t(login[5]), 1);
    ASSERT_TRUE(nettest::eventually([] { return serverManager.getCurrent() != nullptr; }));
    UserMeta low;
    low.clientId = 5;
    low.port = 4662;
    low.serverIp = kLoopback;
    low.serverPort = uint16_t(server.port);
    PeerRef out;
    EXPECT_EQ(clientList.connect(&low, &out), 1);
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_EQ(hex(link.frame()), hex(frameOf("\x1C" + u32(5))));
    // Nothing was dialled for the low ID.
    EXPECT_EQ(clientList.count(), 0);
    serverManager.disconnect();
    EXPECT_TRUE(link.closedByClient());
    EXPECT_TRUE(nettest::eventually([] { return serverManager.getCurrent() == nullptr; }));
    serverManager.setSocketPool(nullptr);
}

// A download's size decides whether its file status is asked (a file of one
// part is had whole or not at all), and a shared partial file answers with
// the download's verified parts.
TEST_F(PeerTest, FileStatusFollowsTheDownloadsSizeAndVerifiedParts) {
    ui.verbose = true;
    testsupport::TempDir temp;
    preferences.setTempDir(temp.path().c_str());
    FileMeta exact;
    exact.hash.bytes[0] = 0x61;
    exact.setName("exact.bin");
    const int onePart = 9728000;
    exact.setSpecialTag(2, &onePart);
    FileMeta larger;
    larger.hash.bytes[0] = 0x62;
    larger.setName("larger.bin");
    const int twoParts = 9728001;
    larger.setSpecialTag(2, &twoParts);
    dlPool.download(&exact);
    dlPool.download(&larger);
    Download* d1 = dlPool.find(exact.hash);
    Download* d2 = dlPool.find(larger.hash);
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(d2, nullptr);

    Listener listener;
    UserMeta target;
    target.clientId = kLoopback;
    target.port = uint16_t(listener.port);
    PeerRef out;
    ASSERT_EQ(clientList.connect(&target, &out), 1);
    ScriptedPeer peer = listener.accept();
    EXPECT_EQ(hex(peer.frame()), hex(ownHello()));
    Peer* p = listedPeer(kLoopback);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->askFileStatus(d1));
    EXPECT_TRUE(p->askFileStatus(d2));
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x4F" + hashOf(0x62))));

    // The partial file shared without a path: two parts, neither verified.
    share(0x62, "larger.bin", 0, false);
    peer.send(frameOf("\x4F" + hashOf(0x62)));
    EXPECT_EQ(hex(peer.frame()),
              hex(frameOf("\x50" + hashOf(0x62) + u16(2) + std::string(1, '\0'))));
    // Maps about the download, of the right size, of none and of the wrong
    // size, are read and the connection stays.
    peer.send(frameOf("\x50" + hashOf(0x62) + u16(2) + std::string(1, '\x03')));
    peer.send(frameOf("\x50" + hashOf(0x62) + u16(0)));
    peer.send(frameOf("\x50" + hashOf(0x62) + u16(9) + std::string(2, '\xFF')));
    peer.send(frameOf("\x52" + hashOf(0x62) + u16(3) + std::string(32, 'h')));
    peer.send(frameOf("\x4F" + hashOf(0x09)));
    EXPECT_EQ(hex(peer.frame()), hex(frameOf("\x48" + hashOf(0x09))));
    const std::string text = ui.text();
    EXPECT_NE(text.find("Part map of 9 bits for a file of 2 parts from 127.0.0.1 dropped\n"),
              std::string::npos);
    EXPECT_NE(text.find("Part hashes of 127.0.0.1 with 3 hashes in 32 bytes dropped\n"),
              std::string::npos);

    d1->release();
    d2->release();
    dlPool.stopAll();
    clientApp.partialList.deleteAll();
}

}  // namespace
