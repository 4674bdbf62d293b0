#include "client/download/FileSource.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/download/DLS_Downloading.h"
#include "client/download/FSS_NoNeededParts.h"
#include "client/download/FSS_OnQueue.h"
#include "client/download/FSS_Transfering.h"
#include "client/download/FSS_WaitForConnection.h"
#include "client/peer/ClientList.h"
#include "tests/client/download/DownloadTestSupport.h"
#include "tests/client/partial/PartialTestSupport.h"

namespace {

using dltest::hashMessage;
using dltest::HighUser;
using dltest::partRequest;
using dltest::Posted;
using dltest::RecordingPeer;

constexpr uint32_t kIdA = 0x0500007F;  // 127.0.0.5
// The first octet sits in the lowest byte, as above; B and C differ from A in the last octet only,
// which makes them other users on the same port.
constexpr uint32_t kIdB = 0x0600007F;
constexpr uint32_t kIdC = 0x0700007F;
constexpr int kPort = 4662;
// 9728000 bytes, the part border that also appears as a plain number in the expected counter
// strings.
constexpr int32_t kPart = dltest::partSize;

class FileSourceTest : public dltest::DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        // Blocks of 1000 bytes keep the expected ranges short. It has to follow the base SetUp,
        // which first saves the old value for TearDown to put back.
        preferences.pSize = 1000;
    }

    // A source for id, granted its slot by peer (no map known yet).
    FileSource* granted(Download* d, uint32_t id, RecordingPeer* peer) {
        // Has the same ID and port as peerOf(id), which is what lets slotGranted find the source
        // just added. With a peer of another address the grant would be refused.
        const HighUser user(id, kPort);
        d->addSource(const_cast<HighUser*>(&user));
        EXPECT_TRUE(d->slotGranted(peer));
        return sourceOf(d, user);
    }
    static std::unique_ptr<RecordingPeer> peerOf(uint32_t id) {
        return std::make_unique<RecordingPeer>(id, kPort);
    }
    // Valid only while s is transferring: the cast is unchecked, so any other state would be read
    // as the wrong type.
    static const FSS_Transfering::Range& rangeOf(FileSource* s, int i) {
        return static_cast<FSS_Transfering*>(s->getState())->range(i);
    }
};

TEST_F(FileSourceTest, GrantedSlotsAskTheMapThenRequestThreeBlocksRarestPartFirst) {
    const int size = 2 * kPart + 1000;  // three parts
    Download* d = activeDownload(size);
    const MD4Hash h = dltest::testHash(0x30);
    auto a = peerOf(kIdA);
    auto b = peerOf(kIdB);
    FileSource* sa = granted(d, kIdA, a.get());
    FileSource* sb = granted(d, kIdB, b.get());
    EXPECT_STREQ(sa->getStatus(), "Waiting for Chunks");
    // The map is asked for on the granted connection, and the part hashes on
    // the first connection there is.
    EXPECT_EQ(a->takeSent(),
              (std::vector<std::string>{hashMessage(0x4F, h), hashMessage(0x51, h)}));

    // B offers part 1 only; A offers parts 0 and 1, so part 0 is the rarer.
    BoolArray mapB = dltest::mapOf("010");
    BoolArray mapA = dltest::mapOf("110");
    d->gotFileStatus(b.get(), &mapB);
    d->gotFileStatus(a.get(), &mapA);
    EXPECT_STREQ(sa->getStatus(), "Transferring");
    EXPECT_STREQ(sb->getStatus(), "Transferring");
    EXPECT_EQ(b->takeSent(),
              (std::vector<std::string>{hashMessage(0x4F, h),
                                        partRequest(h, kPart, kPart + 1000, kPart + 2000,
                                                    kPart + 1000, kPart + 2000, kPart + 3000)}));
    EXPECT_EQ(a->takeSent(),
              std::vector<std::string>{partRequest(h, 0, 1000, 2000, 1000, 2000, 3000)});
    EXPECT_EQ(dlPool.transfers.load(), 2);

    // A map from a connection that no source holds is taken by none.
    auto c = peerOf(kIdC);
    d->gotFileStatus(c.get(), &mapA);
    EXPECT_TRUE(c->takeSent().empty());

    // Leaving the downloading state counts both maps out and frees the slots.
    d->pause();
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0," + std::to_string(size) + ",0)");
    EXPECT_EQ(dlPool.transfers.load(), 0);
    EXPECT_EQ(a->takeSent(), std::vector<std::string>{hashMessage(0x49, h)});
    EXPECT_EQ(Posted::count(msgOfferPeer, a.get()), 1);
    EXPECT_EQ(Posted::count(msgOfferPeer, b.get()), 1);
}

TEST_F(FileSourceTest, WrittenFirstRangeShiftsOnceAndOnlyThatIsChecked) {
    Download* d = activeDownload(2 * kPart + 1000);
    const MD4Hash h = dltest::testHash(0x30);
    auto a = peerOf(kIdA);
    FileSource* sa = granted(d, kIdA, a.get());
    BoolArray map = dltest::mapOf("100");
    d->gotFileStatus(a.get(), &map);
    a->takeSent();

    // Data outside what was asked is dropped and moves no range.
    recordbytes::Source outside = data(5000, 6000);
    d->dataWritten(&outside, a.get());
    EXPECT_TRUE(a->takeSent().empty());
    EXPECT_TRUE(d->getPartialFile()->overlaps(5000, 6000));
    EXPECT_EQ(d->getPartialFile()->getTransferred(), 0u);
    // Half of the first range: still missing, nothing moves.
    recordbytes::Source half = data(500, 1000);
    d->dataWritten(&half, a.get());
    EXPECT_TRUE(a->takeSent().empty());
    // The rest of it: the ranges move down and one new block is asked for.
    recordbytes::Source rest = data(0, 500);
    d->dataWritten(&rest, a.get());
    EXPECT_EQ(a->takeSent(),
              std::vector<std::string>{partRequest(h, 1000, 2000, 3000, 2000, 3000, 4000)});
    recordbytes::Source second = data(1000, 2000);
    recordbytes::Source third = data(2000, 3000);
    d->dataWritten(&second, a.get());
    d->dataWritten(&third, a.get());
    a->takeSent();
    recordbytes::Source fourth = data(3000, 4000);
    d->dataWritten(&fourth, a.get());
    EXPECT_EQ(a->takeSent(),
              std::vector<std::string>{partRequest(h, 4000, 5000, 6000, 5000, 6000, 7000)});
    EXPECT_EQ(rangeOf(sa, 0).start, 4000u);
    EXPECT_EQ(dltest::counters(d->getProgress()),
              "(0,4000,2000)(4000,7000,1001)(7000,9728000,1)(9728000," +
                  std::to_string(2 * kPart + 1000) + ",0)");
}

TEST_F(FileSourceTest, NothingLeftToPickEndsInNoNeededPartsAndGivesTheSlotAway) {
    Download* d = activeDownload(3000);  // one part: never asked for a map
    const MD4Hash h = dltest::testHash(0x30);
    auto a = peerOf(kIdA);
    auto b = peerOf(kIdB);
    granted(d, kIdA, a.get());
    EXPECT_EQ(a->takeSent(),
              std::vector<std::string>{partRequest(h, 0, 1000, 2000, 1000, 2000, 3000)});
    FileSource* sb = granted(d, kIdB, b.get());
    EXPECT_STREQ(sb->getStatus(), "No Needed Parts");
    EXPECT_TRUE(b->takeSent().empty());
    EXPECT_EQ(Posted::count(msgOfferPeer, b.get()), 1);
    EXPECT_EQ(dlPool.transfers.load(), 1);
}

TEST_F(FileSourceTest, OnePartMapsHaveABitPerPartAllSet) {
    // The number of bits is size / 9728000 + 1: 5000000 gives 1, and exactly 9728000 gives 2,
    // although its bytes fill just one part. Both bits must be set, or the source would seem to
    // lack something.
    struct Row {
        int size;
        int bits;
    } rows[] = {{5000000, 1}, {9728000, 2}};
    for (const Row& row : rows) {
        // The number of bits also seeds the hash, so the two downloads have different ones.
        Download* d = activeDownload(row.size, dltest::testHash(row.bits));
        auto a = peerOf(kIdA);
        FileSource* s = granted(d, kIdA, a.get());
        ASSERT_NE(s->getBitmap(), nullptr);
        EXPECT_EQ(s->getBitmap()->size(), row.bits) << row.size;
        for (int i = 0; i < row.bits; i++)
            EXPECT_TRUE(s->getBitmap()->get(i));
        EXPECT_STREQ(s->getStatus(), "Transferring");
        // Ends the transfer before the peer is destroyed at the close of this pass.
        d->pause();
    }
}

TEST_F(FileSourceTest, SlotOfAnotherUserIsNotTaken) {
    Download* d = activeDownload(3000);
    const HighUser user(kIdA, kPort);
    d->addSource(const_cast<HighUser*>(&user));
    d->addSource(const_cast<HighUser*>(&user));  // the same user once only
    EXPECT_EQ(d->sources()->count(), 1);
    EXPECT_EQ(d->sourceCount(), 1);
    auto other = peerOf(kIdB);
    // The grant comes from an address that no source has, so it is refused. The false result tells
    // the caller that this download did not take the connection.
    EXPECT_FALSE(d->slotGranted(other.get()));
    EXPECT_EQ(status(d, user), "Unasked");
    EXPECT_TRUE(other->takeSent().empty());
}

TEST_F(FileSourceTest, SilentTransferGivesItsRangesBackAndAsksNothingOnThatTick) {
    Download* d = activeDownload(3000);
    auto a = peerOf(kIdA);
    FileSource* s = granted(d, kIdA, a.get());
    a->takeSent();
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0,3000,1001)");
    // Without the token the source cannot be asked again in the same tick, so the state after the
    // timeout can be seen.
    dlPool.mayConnect = false;
    // Exactly 360000 ms of silence is still allowed; the next millisecond ends the transfer.
    d->tick(360000);
    EXPECT_STREQ(s->getStatus(), "Transferring");
    d->tick(1);
    EXPECT_STREQ(s->getStatus(), "Unasked");
    // Only the 1000 for the requests is gone. The source keeps its map, so its offer still counts
    // as 1.
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0,3000,1)");
    EXPECT_TRUE(a->takeSent().empty());
    EXPECT_EQ(dlPool.transfers.load(), 0);
}

TEST_F(FileSourceTest, TransferMessagesOfItsOwnConnection) {
    const MD4Hash h = dltest::testHash(0x30);
    struct Row {
        const char* event;
        const char* status;
        const char* sent;  // the frame sent, if any
        bool offered;      // message 25 posted with the connection
    } rows[] = {
        {"slotEnded", "On Queue", nullptr, false},
        {"peerClosed", "Bad Source", "\x56", false},
        {"fileNotFound", "Bad Source", nullptr, true},
    };
    for (const Row& row : rows) {
        Download* d = activeDownload(3000, dltest::testHash(0x50 + int(row.event[0])));
        auto a = peerOf(kIdA);
        auto stranger = peerOf(kIdB);
        FileSource* s = granted(d, kIdA, a.get());
        a->takeSent();
        const std::string event = row.event;
        auto fire = [&](Peer* p) {
            if (event == "slotEnded")
                d->slotEnded(p);
            else if (event == "peerClosed")
                d->peerClosed(p);
            else
                d->fileNotFound(p);
        };
        fire(stranger.get());
        EXPECT_STREQ(s->getStatus(), "Transferring") << event;
        fire(a.get());
        EXPECT_STREQ(s->getStatus(), row.status) << event;
        // The requested ranges went back.
        EXPECT_EQ(dltest::counters(d->getProgress()), "(0,3000,1)") << event;
        std::vector<std::string> expected;
        if (row.sent != nullptr)
            expected.push_back(row.sent);
        EXPECT_EQ(a->takeSent(), expected) << event;
        EXPECT_EQ(Posted::count(msgOfferPeer, a.get()), row.offered ? 1 : 0) << event;
        (void)h;
        d->pause();
        Posted::list().clear();
    }
}

TEST_F(FileSourceTest, WaitingStatesTimeOut) {
    Download* d = activeDownload(3000);
    const HighUser user(kIdA, kPort);
    d->addSource(const_cast<HighUser*>(&user));
    FileSource* s = sourceOf(d, user);
    // Keeps a source that falls back to Unasked from being asked in the same tick, which would
    // hide the timeout.
    dlPool.mayConnect = false;

    // The state is set directly, without a real connection. Each new state counts its time from 0:
    // the 600001 ms spent here do not shorten the 1800000 of the next.
    s->setState(new FSS_OnQueue(s));
    d->tick(600000);
    EXPECT_EQ(status(d, user), "On Queue");
    d->tick(1);
    EXPECT_EQ(status(d, user), "Unasked");

    BoolArray map = dltest::mapOf("1");
    s->setBitmap(&map);
    s->setState(new FSS_NoNeededParts(s));
    d->tick(1800000);
    EXPECT_EQ(status(d, user), "No Needed Parts");
    d->tick(1);
    EXPECT_EQ(status(d, user), "Unasked");
    // The map goes with the timeout, and its offer is counted out, so the source has to be asked
    // for a new one.
    EXPECT_EQ(s->getBitmap(), nullptr);
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0,3000,0)");

    s->setState(new FSS_WaitForConnection(s));
    d->tick(240000);
    EXPECT_EQ(status(d, user), "Waiting for Connection");
    d->tick(1);
    // A connection that never came ends worse than the other waits: the source leaves the list.
    // status() looks it up anew, so the old pointer s is not used here.
    EXPECT_EQ(status(d, user), "(gone)");
}

TEST_F(FileSourceTest, FailedConnectsOfTheSourceMakeItBadAndItIsDropped) {
    Download* d = activeDownload(3000);
    const HighUser high(kIdA, kPort);
    // A low ID is no address, so the source is known by its server together with its ID, while the
    // high one is known by IP and port.
    UserMeta low;
    low.clientId = 1234;
    low.serverIp = 0x0200007F;
    low.port = kPort;
    d->addSource(const_cast<HighUser*>(&high));
    d->addSource(&low);
    sourceOf(d, high)->setState(new FSS_WaitForConnection(sourceOf(d, high)));
    sourceOf(d, low)->setState(new FSS_WaitForConnection(sourceOf(d, low)));
    // Each call has one half wrong, the port here and the server in the next, so neither source
    // may change.
    d->connectFailed(kIdA, kPort + 1);
    d->callbackFailed(0x0300007F, 1234);
    EXPECT_EQ(status(d, high), "Waiting for Connection");
    EXPECT_EQ(status(d, low), "Waiting for Connection");
    d->connectFailed(kIdA, kPort);
    d->callbackFailed(0x0200007F, 1234);
    EXPECT_EQ(status(d, high), "Bad Source");
    EXPECT_EQ(status(d, low), "Bad Source");
    dlPool.mayConnect = false;
    // Becoming bad does not remove a source at once; the next tick clears both from the list.
    d->tick(1);
    EXPECT_EQ(d->sources()->count(), 0);
}

TEST_F(FileSourceTest, TheConnectTokenIsSpentEvenWhenTooManyConnectionsAreOpen) {
    Download* d = activeDownload(3000);
    const HighUser user(kIdA, kPort);
    d->addSource(const_cast<HighUser*>(&user));
    preferences.maxCon = 1;  // the socket loop's connection plus one reaches it
    dlPool.mayConnect = true;
    d->tick(100);
    // The token is used up although no connection was made, and the source stays Unasked for a
    // later try.
    EXPECT_FALSE(dlPool.mayConnect.load());
    EXPECT_EQ(status(d, user), "Unasked");
}

TEST_F(FileSourceTest, AUserAskedRecentlyWaitsOnItsQueueWithoutAConnection) {
    Download* d = activeDownload(3000);
    auto a = peerOf(kIdA);
    // Notes the request for this user before the source exists, so the tick finds it already asked
    // and puts the source on the queue.
    remoteQueueList.askSlot(a.get());
    const HighUser user(kIdA, kPort);
    d->addSource(const_cast<HighUser*>(&user));
    // Lifts the cap of 0 left by activeDownload; otherwise the cap alone could explain why no
    // connection is made.
    preferences.maxCon = 45;
    dlPool.mayConnect = true;
    d->tick(100);
    EXPECT_EQ(status(d, user), "On Queue");
    EXPECT_FALSE(dlPool.mayConnect.load());
    // Queued: a second token is not taken.
    dlPool.mayConnect = true;
    d->tick(100);
    EXPECT_TRUE(dlPool.mayConnect.load());
    // A new client ID: asked anew.
    d->ownIdChanged();
    EXPECT_EQ(status(d, user), "Unasked");
}

// A part whose bytes do not match its hash is missing again, its have-mark
// goes, and the next rate sample is 0 rather than a jump.
TEST_F(FileSourceTest, BadPartGoesBackToTheGapsAndTheRateDoesNotJump) {
    const std::string contents = partialtest::generated(size_t(kPart) + 1000, 7);
    Download* d = activeDownload(int(contents.size()), partialtest::fileHashOf(contents));
    recordbytes::Source hashes(partialtest::partHashAnswer(partialtest::partHashesOf(contents)));
    d->gotPartHashes(&hashes);
    ASSERT_TRUE(d->getPartialFile()->partHashesKnown());
    // Whole parts are asked for, so that a part comes in one message.
    preferences.pSize = kPart;
    auto a = peerOf(kIdA);
    granted(d, kIdA, a.get());
    BoolArray map = dltest::mapOf("11");
    d->gotFileStatus(a.get(), &map);
    a->takeSent();

    recordbytes::Source good(dltest::u32(0) + dltest::u32(1000) + contents.substr(0, 1000));
    d->dataWritten(&good, a.get());
    dlPool.mayConnect = false;
    d->tick(2001);
    const float firstRate = d->getRate();
    EXPECT_GT(firstRate, 0.0f);

    std::string bad = contents.substr(0, size_t(kPart));
    bad[12345] ^= 1;
    recordbytes::Source wrong(dltest::u32(0) + dltest::u32(uint32_t(kPart)) + bad);
    d->dataWritten(&wrong, a.get());
    EXPECT_NE(ui.text().find("Corruption found in active.bin at 0"), std::string::npos)
        << ui.text();
    EXPECT_TRUE(d->getPartialFile()->overlaps(0, kPart));
    EXPECT_FALSE(d->getPartialFile()->isVerified(0));
    d->tick(2001);
    EXPECT_FLOAT_EQ(d->getRate(), firstRate);  // the new sample is 0

    // The right bytes verify the part.
    recordbytes::Source right(dltest::u32(0) + dltest::u32(uint32_t(kPart)) +
                              contents.substr(0, size_t(kPart)));
    d->dataWritten(&right, a.get());
    EXPECT_TRUE(d->getPartialFile()->isVerified(0));
    EXPECT_FALSE(d->getPartialFile()->overlaps(0, kPart));
    EXPECT_EQ(code(d), 2);
}

// The part hashes are asked for on the first connection to a source, at
// once, even though the first ticks found no source to ask; an unanswered
// request is repeated after 60 s; once known they are never asked again, and
// a one-part file never asks.
TEST_F(FileSourceTest, PartHashesAreAskedOfTheFirstConnectedSourceAtOnce) {
    Download* d = newDownload("p.bin", 2 * kPart + 1000);
    const MD4Hash h = dltest::testHash(0x30);
    preferences.maxCon = 0;
    d->tick(100);  // downloading, no source yet
    d->tick(100);
    const HighUser user(kIdA, kPort);
    d->addSource(const_cast<HighUser*>(&user));
    FileSource* s = sourceOf(d, user);
    s->setState(new FSS_WaitForConnection(s));
    auto a = peerOf(kIdA);
    d->peerConnected(a.get());
    EXPECT_EQ(a->takeSent(), (std::vector<std::string>{hashMessage(0x58, h), hashMessage(0x4F, h),
                                                       hashMessage(0x51, h)}));
    // Not again while the request is fresh, also not for a second source.
    auto b = peerOf(kIdB);
    granted(d, kIdB, b.get());
    EXPECT_EQ(b->takeSent(), std::vector<std::string>{hashMessage(0x4F, h)});
    dlPool.mayConnect = false;
    d->tick(59999);
    d->tick(1);
    EXPECT_TRUE(a->takeSent().empty());
    d->tick(1);
    // Asked again of one of the two (the sources stand in random order).
    std::vector<std::string> again = a->takeSent();
    for (const std::string& frame : b->takeSent())
        again.push_back(frame);
    EXPECT_EQ(again, std::vector<std::string>{hashMessage(0x51, h)});

    // Known: no further request.
    dlPool.mayConnect = true;
    const std::string contents = partialtest::generated(size_t(2 * kPart + 1000), 3);
    Download* known = activeDownload(int(contents.size()), partialtest::fileHashOf(contents));
    recordbytes::Source answer(partialtest::partHashAnswer(partialtest::partHashesOf(contents)));
    known->gotPartHashes(&answer);
    ASSERT_TRUE(known->getPartialFile()->partHashesKnown());
    auto c = peerOf(kIdC);
    granted(known, kIdC, c.get());
    known->tick(60001);
    EXPECT_EQ(c->takeSent(),
              std::vector<std::string>{hashMessage(0x4F, partialtest::fileHashOf(contents))});

    // One part: the hashes are known from the start.
    dlPool.mayConnect = true;
    Download* one = activeDownload(3000, dltest::testHash(0x60));
    auto e = peerOf(kIdA + 0x01000000);
    granted(one, kIdA + 0x01000000, e.get());
    for (const std::string& frame : e->takeSent())
        EXPECT_NE(frame[0], '\x51');
}

TEST_F(FileSourceTest, FileNameIsKeptFromItsOwnUserOnly) {
    Download* d = activeDownload(3000);
    const HighUser user(kIdA, kPort);
    d->addSource(const_cast<HighUser*>(&user));
    // Neither peer was granted a slot: the name is matched by address alone, even while the source
    // is still Unasked.
    auto other = peerOf(kIdB);
    auto own = peerOf(kIdA);
    d->gotFileName("wrong.bin", other.get());
    EXPECT_STREQ(sourceOf(d, user)->getNameAtSource(), "");
    d->gotFileName("at source.bin", own.get());
    EXPECT_STREQ(sourceOf(d, user)->getNameAtSource(), "at source.bin");
}

// A source talking over a link that holds only the user's ID keeps the hash
// it knew: the hash the link claims is another live link's, and binding it
// to the source would take that link's user for this source.
TEST_F(FileSourceTest, ASourceTakesOnlyWhatItsLinkHoldsOfItsUser) {
    Download* d = activeDownload(3000);
    HighUser user(kIdA, kPort);
    user.hash = dltest::testHash(0x41);
    d->addSource(&user);
    FileSource* s = sourceOf(d, user);
    ASSERT_NE(s, nullptr);
    s->setState(new FSS_WaitForConnection(s));
    const MD4Hash held = dltest::testHash(0x42);
    auto holder = peerOf(kIdB);
    holder->getUser()->hash = held;
    clientList.add(holder.get());
    auto link = peerOf(kIdA);
    recordbytes::Source answer(std::string(reinterpret_cast<const char*>(held.bytes), 16) +
                               recordbytes::u32(kIdA) + recordbytes::u16(kPort) +
                               recordbytes::u32(0) + recordbytes::u32(0) + recordbytes::u16(0));
    ASSERT_TRUE(link->processMessage(Peer::opHelloAnswer, &answer));
    EXPECT_FALSE(link->isUser(holder->getUser()));
    d->peerConnected(link.get());
    clientList.remove(holder.get());
    EXPECT_NE(s->getState()->getStatus(), std::string("Waiting for Connection"));
    EXPECT_EQ(s->getUser()->hash, user.hash);
    EXPECT_EQ(s->getUser()->clientId, kIdA);
    EXPECT_FALSE(s->isUser(holder->getUser()));
}

// Part data is written only when it comes on the connection of a
// transferring source and lies inside a range asked of it; the rest is
// dropped with a debug line.
TEST_F(FileSourceTest, PartDataIsTakenOnlyFromATransferringSourceInsideAnAskedRange) {
    const MD4Hash h = dltest::testHash(0x30);
    Download* d = activeDownload(kPart + 5000);  // two parts: maps are asked for
    auto a = peerOf(kIdA);
    auto b = peerOf(kIdB);
    auto stranger = peerOf(kIdC);
    FileSource* sa = granted(d, kIdA, a.get());
    BoolArray map = dltest::mapOf("11");
    d->gotFileStatus(a.get(), &map);
    ASSERT_STREQ(sa->getStatus(), "Transferring");
    a->takeSent();
    // Asked of A: [0, 1000), [1000, 2000), [2000, 3000) of the rarer part,
    // or the same of the other one; the test takes what was asked.
    const uint32_t base = rangeOf(sa, 0).start;
    ASSERT_EQ(rangeOf(sa, 2).end, base + 3000);
    FileSource* sb = granted(d, kIdB, b.get());
    ASSERT_STREQ(sb->getStatus(), "Waiting for Chunks");  // granted, map unknown

    struct Row {
        const char* what;
        Peer* peer;
        uint32_t start, end;
        bool taken;
    } rows[] = {
        {"stranger's connection", stranger.get(), base, base + 1000, false},
        {"source not transferring", b.get(), base, base + 1000, false},
        {"outside every asked range", a.get(), base + 5000, base + 6000, false},
        {"across the end of the last", a.get(), base + 2900, base + 3100, false},
        {"across two asked ranges", a.get(), base + 900, base + 1100, false},
        {"before the first", a.get(), base - (base > 0 ? 10 : 0), base + 10, base == 0},
        {"no connection", nullptr, base, base + 1000, false},
        {"inside an asked range", a.get(), base + 1200, base + 1300, true},
        {"an asked range exactly", a.get(), base + 2000, base + 3000, true},
    };
    ui.verbose = true;
    uint32_t expected = 0;
    for (const Row& row : rows) {
        ui.clear();
        recordbytes::Source in = data(row.start, row.end, 'q');
        d->dataWritten(&in, row.peer);
        if (row.taken)
            expected += row.end - row.start;
        EXPECT_EQ(d->getPartialFile()->getTransferred(), expected) << row.what;
        EXPECT_EQ(d->getPartialFile()->overlaps(int32_t(row.start), int32_t(row.end)), !row.taken)
            << row.what;
        EXPECT_EQ(ui.text().find("dropped: not asked of that connection") != std::string::npos,
                  !row.taken)
            << row.what << ": " << ui.text();
    }
    EXPECT_STREQ(sa->getStatus(), "Transferring");
    // A source whose slot ended holds no asked range any more.
    d->slotEnded(a.get());
    recordbytes::Source late = data(base, base + 1000);
    d->dataWritten(&late, a.get());
    EXPECT_EQ(d->getPartialFile()->getTransferred(), expected);
    (void)h;
}

// Many tiny messages inside an asked range: in order they are all taken and
// the missing ranges stay one per hole; out of order each asked range may
// cut a missing range in two only a few times, so the gap list, and with it
// the cost of a message, stays bounded.
TEST_F(FileSourceTest, TinyMessagesCannotGrowTheMissingRangesWithoutBound) {
    preferences.pSize = 184320;
    Download* d = activeDownload(1000000);
    auto a = peerOf(kIdA);
    FileSource* sa = granted(d, kIdA, a.get());
    ASSERT_STREQ(sa->getStatus(), "Transferring");
    ASSERT_EQ(rangeOf(sa, 0).start, 0u);
    ASSERT_EQ(rangeOf(sa, 0).end, 184320u);
    PartialFile* file = d->getPartialFile();
    for (uint32_t at = 0; at < 35000; at++) {
        recordbytes::Source in = data(at, at + 1);
        d->dataWritten(&in, a.get());
    }
    EXPECT_EQ(file->getTransferred(), 35000u);
    EXPECT_EQ(file->getList()->count(), 1);

    // Every other byte of the rest of the first range: only the first few
    // cuts are taken.
    int taken = 0;
    for (uint32_t at = 35001; at < 184320; at += 2) {
        const uint32_t before = file->getTransferred();
        recordbytes::Source in = data(at, at + 1);
        d->dataWritten(&in, a.get());
        taken += file->getTransferred() != before;
    }
    EXPECT_EQ(taken, FSS_Transfering::maxCutsPerRange);
    EXPECT_EQ(file->getList()->count(), 1 + FSS_Transfering::maxCutsPerRange);
    // The range is still taken in order from where it stands.
    recordbytes::Source rest = data(35000, 184320);
    d->dataWritten(&rest, a.get());
    EXPECT_FALSE(file->overlaps(0, 184320));
    EXPECT_EQ(file->getList()->count(), 1);
}

// A part that fails its check is missing again at once: the sources' maps
// count over it again instead of the have-mark, it is asked for again, a
// source that had nothing more to give is asked anew, and the transferred
// count drops by what the part held (5,000 bytes for the short last part,
// 9,728,000 for a full one).
TEST_F(FileSourceTest, AFailedPartIsCountedAndAskedForAgain) {
    const std::string contents = partialtest::generated(size_t(2 * kPart) + 5000, 11);
    const MD4Hash h = partialtest::fileHashOf(contents);
    Download* d = activeDownload(int(contents.size()), h);
    recordbytes::Source hashes(partialtest::partHashAnswer(partialtest::partHashesOf(contents)));
    d->gotPartHashes(&hashes);
    preferences.pSize = kPart;  // whole parts are asked for
    auto a = peerOf(kIdA);
    auto b = peerOf(kIdB);
    FileSource* sa = granted(d, kIdA, a.get());
    BoolArray all = dltest::mapOf("111");
    d->gotFileStatus(a.get(), &all);
    ASSERT_STREQ(sa->getStatus(), "Transferring");
    FileSource* sb = granted(d, kIdB, b.get());
    BoolArray last = dltest::mapOf("001");
    d->gotFileStatus(b.get(), &last);
    ASSERT_STREQ(sb->getStatus(), "No Needed Parts");
    a->takeSent();
    b->takeSent();
    PartialFile* file = d->getPartialFile();
    const uint32_t size = uint32_t(contents.size());
    auto send = [&](uint32_t start, uint32_t end, bool damaged) {
        std::string bytes = contents.substr(start, end - start);
        if (damaged)
            bytes[100] ^= 1;
        recordbytes::Source in(dltest::u32(start) + dltest::u32(end) + bytes);
        d->dataWritten(&in, a.get());
    };
    send(0, uint32_t(kPart), false);
    EXPECT_TRUE(file->isVerified(0));
    a->takeSent();

    send(uint32_t(2 * kPart), size, true);
    EXPECT_NE(ui.text().find("Corruption found in active.bin at 2"), std::string::npos);
    EXPECT_EQ(file->getTransferred(), uint32_t(kPart));
    EXPECT_TRUE(file->overlaps(2 * kPart, int32_t(size)));
    const std::string k1 = std::to_string(kPart), k2 = std::to_string(2 * kPart);
    // Part 1 asked of A (one source), part 2 offered by two and asked again.
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0," + k1 + ",2000)(" + k1 + "," + k2 +
                                                      ",1001)(" + k2 + "," + std::to_string(size) +
                                                      ",1002)");
    // Asked of A again (the ranges stand in the order they were picked).
    const std::vector<std::string> again = a->takeSent();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0][0], '\x47');
    bool askedAgain = false;
    for (int i = 0; i < FSS_Transfering::rangeCount; i++)
        askedAgain = askedAgain ||
                     (rangeOf(sa, i).start == uint32_t(2 * kPart) && rangeOf(sa, i).end == size);
    EXPECT_TRUE(askedAgain);
    EXPECT_STREQ(sb->getStatus(), "Unasked");

    // The same part damaged once more: counted and asked for the same way,
    // and the count does not drop twice for it.
    a->takeSent();
    send(uint32_t(2 * kPart), size, true);
    EXPECT_EQ(file->getTransferred(), uint32_t(kPart));
    EXPECT_TRUE(file->overlaps(2 * kPart, int32_t(size)));
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0," + k1 + ",2000)(" + k1 + "," + k2 +
                                                      ",1001)(" + k2 + "," + std::to_string(size) +
                                                      ",1002)");
    EXPECT_EQ(a->takeSent().size(), 1u);
    EXPECT_EQ(d->getProgress()->getPartRecords()->count(), 3);  // one per part, no second

    // A full part that fails takes a full part's bytes off.
    send(uint32_t(kPart), uint32_t(2 * kPart), true);
    EXPECT_NE(ui.text().find("Corruption found in active.bin at 1"), std::string::npos);
    EXPECT_EQ(file->getTransferred(), uint32_t(kPart));
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0," + k1 + ",2000)(" + k1 + "," + k2 +
                                                      ",1001)(" + k2 + "," + std::to_string(size) +
                                                      ",1002)");

    // The good copies complete the download.
    send(uint32_t(2 * kPart), size, false);
    send(uint32_t(kPart), uint32_t(2 * kPart), false);
    EXPECT_TRUE(file->isVerified(1));
    EXPECT_TRUE(file->isVerified(2));
    EXPECT_EQ(code(d), 10);
}

}  // namespace
