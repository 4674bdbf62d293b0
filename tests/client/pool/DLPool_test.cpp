/*
 * Checks the pool's periodic work (connection token, ticks, rates, disk space, saving) and its
 * handling of downloads and peer slots. Most tests put fake states in the pool, which write each
 * call to a log that takeLog returns and empties, so the order of calls can be compared as text.
 * Time is simulated: the first run() is the pass at 0 ms and each later one comes 100 ms on, so
 * pass n falls at (n - 1) * 100 ms. The last test uses real partial files and carries a download
 * over to a second pool, dlPool.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/app/ClientApp.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/pool/DLPool.h"
#include "client/settings/Preferences.h"
#include "client/share/HashThread.h"
#include "tests/client/pool/PoolTestSupport.h"
#include "zqmin/fs/zq_fs.h"

using namespace pooltest;
using partialtest::generated;
using partialtest::resultRecord;

namespace {

// One situation for pace() and whether it should leave the connection token available. A userLimit
// of 0 means no limit, sinceGrant is in milliseconds and the speeds are in bytes per millisecond.
struct PaceRow {
    const char* what;
    float userLimit, maxDown, line, rate;
    int transfers, sinceGrant;
    bool expected;
};

const PaceRow kPaceRows[] = {
    {"no transfer, token spent 500 ms ago", 0, 5, 0, 5, 0, 500, true},
    {"no transfer, token spent 499 ms ago", 0, 5, 0, 0, 0, 499, false},
    {"one transfer at the full rate", 10, 5, 0, 10, 1, 500, true},
    {"two transfers, more than a tenth free", 10, 5, 0, 8.9f, 2, 500, true},
    {"two transfers, less than a tenth free", 10, 5, 0, 9.1f, 2, 500, false},
    {"two transfers, headroom, but too soon", 10, 5, 0, 0, 2, 400, false},
    {"no user limit: the line when it is larger", 0, 2, 3, 2.4f, 3, 500, true},
    {"no user limit: above the line less its tenth", 0, 2, 3, 2.6f, 3, 500, false},
    {"small limit: half a byte per ms is the least headroom", 1, 5, 0, 0.45f, 2, 500, true},
    {"small limit: below half a byte per ms free", 1, 5, 0, 0.55f, 2, 500, false},
};

}  // namespace

TEST_F(PoolTest, TokenByTransfersHeadroomAndTimeSinceTheLastGrant) {
    for (const PaceRow& row : kPaceRows) {
        SCOPED_TRACE(row.what);
        preferences.userMaxDownF = row.userLimit;
        preferences.maxDownSpeed = row.maxDown;
        preferences.lineDown = row.line;
        preferences.downRate = row.rate;
        pool.transfers = row.transfers;
        pool.setSinceGrant(row.sinceGrant);
        pool.pace();
        EXPECT_EQ(pool.mayConnect.load(), row.expected);
    }
    // The last row leaves a count of 2 with no download behind it.
    pool.transfers = 0;
}

TEST_F(PoolTest, TokenComesBackFiveHundredMillisecondsAfterItWasSpent) {
    pool.run();
    EXPECT_TRUE(pool.mayConnect.load());
    pool.tokenUsed();
    EXPECT_FALSE(pool.mayConnect.load());
    std::string seen;
    // The sixth pass shows that a token which came back stays until it is used.
    for (int i = 0; i < 6; i++) {
        pool.run();
        seen += pool.mayConnect.load() ? '1' : '0';
    }
    // Passes at 100, 200, 300, 400 ms after the grant keep it; 500 frees it.
    EXPECT_EQ(seen, "000011");
}

TEST_F(PoolTest, PassTicksByPriorityAndAddsUpTheRate) {
    // Starts below the sum of the three rates, 0.5 + 1 + 2 = 3.5, so that the pass has to raise
    // it.
    preferences.maxDownSpeed = 1;
    FakeState* low = fake("L", 0);
    FakeState* normal = fake("N", 1);
    FakeState* high = fake("H", 2);
    low->rate = 0.5f;
    normal->rate = 1.0f;
    high->rate = 2.0f;
    pool.run();
    pool.run();
    // The fakes were added lowest priority first, so this order comes from the priority and not
    // from the list.
    EXPECT_EQ(takeLog(), "H:tick N:tick L:tick H:tick N:tick L:tick ");
    // A tick is given the milliseconds since the previous pass.
    EXPECT_EQ(high->lastTick, 100);
    EXPECT_FLOAT_EQ(preferences.downRate.load(), 3.5f);
    EXPECT_FLOAT_EQ(preferences.maxDownSpeed.load(), 3.5f);
    // The recorded maximum never falls back with the rate.
    high->rate = 0;
    normal->rate = 0;
    low->rate = 0;
    pool.run();
    EXPECT_FLOAT_EQ(preferences.downRate.load(), 0.0f);
    EXPECT_FLOAT_EQ(preferences.maxDownSpeed.load(), 3.5f);
}

TEST_F(PoolTest, DiskSpaceIsSharedOutByPriorityThenListOrder) {
    FakeState* a = fake("A", 1);
    FakeState* b = fake("B", 2);
    FakeState* c = fake("C", 1);
    FakeState* d = fake("D", 0);
    a->need = 600;
    a->reserve = 600;
    b->need = 500;
    b->reserve = 500;
    c->need = 300;
    c->reserve = 250;
    c->available = 50;
    // A data file longer than its record gives no space back to anyone.
    d->need = -5000;
    pool.freeSpace = 1000;
    // B has the highest priority and takes 500 of the 1000. A needs 600 and only 500 are left, so
    // it is told the disk is full, but the sharing goes on and C's 300 still fit. D's negative
    // need counts as nothing, which makes 500 + 300 = 800.
    EXPECT_EQ(pool.allocateDisk(), 800u);
    EXPECT_EQ(takeLog(), "B:reserve A:full C:reserve D:reserve ");
    // Space freed: at the next allocation everybody fits.
    pool.freeSpace = 2000;
    // Now A fits as well: 500 + 600 + 300 = 1400.
    EXPECT_EQ(pool.allocateDisk(), 1400u);
    EXPECT_EQ(takeLog(), "B:reserve A:reserve C:reserve D:reserve ");
}

TEST_F(PoolTest, PeriodicAllocationEveryMinuteAndSaveEveryFiveMinutesInVerboseOnly) {
    fake("A", 1)->need = 10;
    // The first pass comes when the thread starts; each later one 100 ms on.
    for (int i = 0; i < 600; i++)
        pool.run();
    // After 600 passes the clock stands at 59900 ms, one pass short of the first allocation.
    EXPECT_EQ(pool.freeQueries, 0);
    EXPECT_EQ(takeLog().find("A:reserve"), std::string::npos);
    pool.run();
    EXPECT_EQ(pool.freeQueries, 1);
    EXPECT_NE(takeLog().find("A:reserve"), std::string::npos);
    for (int i = 0; i < 2399; i++)
        pool.run();
    // Pass 3000 is at 299900 ms, so allocations have come at 60, 120, 180 and 240 seconds.
    EXPECT_EQ(pool.freeQueries, 4);
    EXPECT_EQ(poolUI.text().find("Saving downloads."), std::string::npos);
    poolUI.verbose = true;
    // Pass 3001 is at 300000 ms, where the fifth allocation and the first save fall together.
    pool.run();
    EXPECT_EQ(pool.freeQueries, 5);
    EXPECT_EQ(poolUI.text(), "Saving downloads.\n");
    poolUI.clear();
    poolUI.verbose = false;
    // These passes reach 600000 ms and so take in the second save.
    for (int i = 0; i < 3000; i++)
        pool.run();
    // Quiet outside verbose mode.
    EXPECT_EQ(poolUI.text(), "");
}

TEST_F(PoolTest, DownloadRefusesFilesAlreadyDownloadingOrShared) {
    const std::string contents = generated(5000, 1);
    FileMeta record;
    resultRecord(&record, "song.mp3", contents);
    pool.download(&record);
    EXPECT_EQ(pool.count(), 1);
    pool.download(&record);
    EXPECT_EQ(pool.count(), 1);

    FileMeta shared;
    resultRecord(&shared, "have.txt", generated(300, 2));
    clientApp.sharedFiles.add(&shared);
    pool.download(&shared);
    EXPECT_EQ(pool.count(), 1);

    FileMeta empty;
    resultRecord(&empty, "empty.txt", "");
    empty.hash.bytes[0] ^= 1;
    // It is neither listed nor shared, so it is announced first; then its temp file cannot be made
    // and it never enters the list.
    pool.download(&empty);
    EXPECT_EQ(pool.count(), 1);
    EXPECT_EQ(poolUI.text(),
              "Downloading: song.mp3\n"
              "You are already downloading song.mp3.\n"
              "You already have have.txt.\n"
              "Downloading: empty.txt\n" +
                  std::string(languageText(STRINGS_COULDNT_CREATE_TEMP_FILE)) + "\n");

    Download* found = pool.find(record.hash);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->getName(), "song.mp3");
    EXPECT_EQ(pool.find(shared.hash), nullptr);

    pool.remove(found);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(poolUI.removed.load(), 1);
    // A removal also asks for a new allocation, since the space the download needed may now serve
    // others.
    EXPECT_TRUE(Posts::get().has(msgAllocateDisk, nullptr));
    // A second removal of the same download is no removal.
    Posts::get().clear();
    // The pointer is still valid here because find gave the test a reference, released at the end.
    pool.remove(found);
    pool.remove(nullptr);
    EXPECT_EQ(poolUI.removed.load(), 1);
    EXPECT_TRUE(Posts::get().taken().empty());
    found->release();
}

TEST_F(PoolTest, GrantedSlotGoesToTheFirstTakerByPriority) {
    FakeState* low = fake("L", 0);
    fake("N", 1);
    fake("H", 2);
    low->takesSlot = true;
    pool.offerPeer(nullptr);
    // The lowest priority gets the slot only after the higher ones have been asked and have
    // declined.
    EXPECT_EQ(takeLog(), "H:slot N:slot L:slot ");
    low->takesSlot = false;
    // Nobody takes it: the queue is left (nothing to send without a peer).
    pool.offerPeer(nullptr);
    EXPECT_EQ(takeLog(), "H:slot N:slot L:slot ");
}

TEST_F(PoolTest, SlotEndStopsAtTheFirstDownloadThatHadItAndPeersReachAll) {
    fake("L", 0);
    FakeState* normal = fake("N", 1);
    fake("H", 2);
    normal->endsSlot = true;
    pool.slotEnded(nullptr);
    // The search runs from L upwards, opposite to the offer of a slot. N reports that the slot was
    // its own, so H is not asked.
    EXPECT_EQ(takeLog(), "L:ended N:ended ");
    pool.peerConnected(nullptr);
    EXPECT_EQ(takeLog(), "L:connected N:connected H:connected ");
}

TEST_F(PoolTest, DownloadsAreSavedPeriodicallyAndResumedAtTheNextStart) {
    const std::string contents = generated(size_t(partialtest::partSize) + 4000, 3);
    FileMeta record;
    resultRecord(&record, "film.avi", contents);
    // With part hashes the first part can be verified by itself, before the 4000 bytes of the
    // second have arrived.
    for (const MD4Hash& part : partialtest::partHashesOf(contents))
        record.addPartHash(part);
    pool.download(&record);
    Download* d = pool.find(record.hash);
    ASSERT_NE(d, nullptr);
    // The first part arrives whole; the rest is missing.
    d->lock();
    // True, because the second part is still missing.
    EXPECT_TRUE(put(d->getPartialFile(), contents, 0, uint32_t(partialtest::partSize)));
    d->unlock();
    const std::string dataName = d->getPartialFile()->getTempFileName();
    d->release();

    // 3001 passes, just enough to reach the save at 300000 ms.
    for (int i = 0; i <= 3000; i++)
        pool.run();
    const std::string description = tempPath(dataName + ".met");
    ASSERT_TRUE(testsupport::fileExists(description));
    // The periodic save writes the description to disk without putting the download in the list of
    // partial files.
    EXPECT_EQ(clientApp.partialList.count(), 0);

    // The next start: the descriptions are read and the downloads resumed,
    // then checked by the hashing thread.
    pool.stopAll();
    // Emptied so that whatever load finds can only have come from the disk.
    clientApp.partialList.deleteAll();
    ASSERT_TRUE(clientApp.partialList.load(temp.c_str()));
    ASSERT_EQ(clientApp.partialList.count(), 1);
    clientApp.partialList.resumeAll();
    // Resumed downloads go to dlPool, not to the fixture's pool that held the download until now.
    ASSERT_EQ(dlPool.count(), 1);
    Download* resumed = dlPool.find(record.hash);
    ASSERT_EQ(resumed, nullptr) << "the hash is known only once the parts are checked";
    // Called directly, so the parts have been checked by the time it returns.
    hashThread.run();
    resumed = dlPool.find(record.hash);
    ASSERT_NE(resumed, nullptr);
    EXPECT_STREQ(resumed->getName(), "film.avi");
    // Only the verified first part counts as transferred.
    EXPECT_EQ(resumed->getPartialFile()->getTransferred(), uint32_t(partialtest::partSize));
    EXPECT_TRUE(resumed->getPartialFile()->isVerified(0));
    EXPECT_NE(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));

    // The same description again is refused.
    FileMeta again(&record);
    poolUI.clear();
    dlPool.resume(&again);
    EXPECT_EQ(poolUI.text(), "You are already downloading film.avi.\n");
    EXPECT_EQ(dlPool.count(), 1);
    resumed->release();
    // dlPool is not the fixture's pool, so the test empties it itself.
    dlPool.stopAll();
}
