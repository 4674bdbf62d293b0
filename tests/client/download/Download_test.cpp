/*
 * Drives a single Download through its life by calling the events a pool, a disk or a hasher would
 * raise, and checks the number statusCode gives after each. The numbers met here are 1 queued, 2
 * downloading, 4 paused, 5 disk full, 8 hashing, 9 error loading and 10 complete. Side effects are
 * read from shared test state: ui collects text and counts shown downloads, and Posted lists the
 * messages sent. The fields of preferences and dlPool decide whether a tick may move a queued
 * download on, so tests set them before ticking. ResumeTest first runs and saves one download,
 * then starts a second from the record that leaves.
 */
#include "client/download/Download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/download/DLS_Done.h"
#include "client/download/DLS_Downloading.h"
#include "tests/client/download/DownloadTestSupport.h"

namespace {

using dltest::Posted;

class DownloadTest : public dltest::DownloadFixture {};

using DF = dltest::DownloadFixture;

TEST_F(DownloadTest, NewDownloadIsQueuedWithTheFileHashAndShown) {
    Download* d = newDownload("a.bin", 3000, dltest::testHash(0x40));
    EXPECT_EQ(code(d), 1);
    EXPECT_TRUE(d->hasHash(dltest::testHash(0x40)));
    EXPECT_EQ(d->getSize(), 3000u);
    EXPECT_EQ(ui.added, 1);
    EXPECT_TRUE(testsupport::fileExists(temp + "/" + d->getPartialFile()->getTempFileName()));
    // Nothing offered, requested or present yet.
    EXPECT_FLOAT_EQ(d->availability(), 0.0f);
    // Two different questions: what the file still lacks, and what is claimed from the disk now. A
    // queued download lacks all 3000 bytes but claims none.
    EXPECT_EQ(d->diskSpaceNeeded(), 3000);
    EXPECT_EQ(d->bytesToReserve(), 0);
}

TEST_F(DownloadTest, AFileThatCannotBeMadePrintsTheTextAndIsNotShown) {
    // A temp "directory" that is a plain file.
    testsupport::writeFile(dir.path() + "/plain", "x");
    // The temp path now runs through a regular file, so creating anything below it must fail.
    preferences.setTempDir((dir.path() + "/plain").c_str());
    FileMeta record;
    record.setName("b.bin");
    int size = 100;
    record.setSpecialTag(ST_SIZE, &size);
    bool gone = false;
    Download* d = new dltest::FlaggedDownload(&gone);
    // The test holds this reference itself, so the release at the end shows that the failed start
    // kept none of its own.
    d->addRef();
    EXPECT_FALSE(d->startNew(&record));
    EXPECT_EQ(ui.text(), "Couldn't create temp file. Check temp directory in options.\n");
    EXPECT_EQ(ui.added, 0);
    d->release();
    EXPECT_TRUE(gone);
}

// One event after the other, the status code each leaves, and the messages.
TEST_F(DownloadTest, StateTableFollowsTheEvents) {
    Download* d = newDownload("c.bin", 3000);
    // Without the token a tick leaves the download queued; this is what separates the "tick" rows
    // from the "tick+token" rows.
    dlPool.mayConnect = false;
    preferences.maxCon = 0;
    // The rows run on one download, so each starts from the code the row before left; reordering
    // them changes what they test. A repeated pause stays at 4, a resume at 5 is ignored, and free
    // disk space leads back to 1, not straight to 2.
    struct Row {
        const char* event;
        int code;
    } rows[] = {
        {"tick", 1},     {"pause", 4},  {"pause", 4},         {"resume", 1},     {"tick+token", 2},
        {"diskFull", 5}, {"resume", 5}, {"diskAvailable", 1}, {"tick+token", 2}, {"pause", 4},
    };
    int allocations = 0;
    for (const Row& row : rows) {
        const std::string event = row.event;
        if (event == "tick") {
            d->tick(100);
        } else if (event == "tick+token") {
            dlPool.mayConnect = true;
            d->tick(100);
        } else if (event == "pause") {
            d->pause();
        } else if (event == "resume") {
            d->resume();
        } else if (event == "diskFull") {
            d->diskFull();
        } else if (event == "diskAvailable") {
            // A download waiting for space reserves all it still needs.
            EXPECT_EQ(d->diskAvailable(), 3000);
        }
        EXPECT_EQ(code(d), row.code) << event;
        // Waiting for disk space does not count as paused, although it also stops the download.
        EXPECT_EQ(d->isPaused(), row.code == 4) << event;
    }
    for (auto& p : Posted::list())
        allocations += p.first == msgAllocateDisk;
    // Resumed once, paused from downloading once.
    EXPECT_EQ(allocations, 2);
    // Entering the paused state sets the rate to 0.
    EXPECT_EQ(d->getRate(), 0.0f);
}

TEST_F(DownloadTest, OnlyTheDownloadingStateReservesItsNeed) {
    Download* d = newDownload("d.bin", 5000);
    EXPECT_EQ(d->bytesToReserve(), 0);
    preferences.maxCon = 0;
    d->tick(100);
    EXPECT_EQ(d->bytesToReserve(), 5000);
    // Ranges are half open: 0 to 1000 is 1000 bytes, so the need falls from 5000 to 4000.
    recordbytes::Source in = DF::data(0, 1000);
    d->dataWritten(&in, feeder(d));
    EXPECT_EQ(d->bytesToReserve(), 4000);
    // Not waiting for space, the download claims nothing extra here; from disk full the same call
    // returns the whole need.
    EXPECT_EQ(d->diskAvailable(), 0);
}

TEST_F(DownloadTest, DataForAnInactiveDownloadIsDropped) {
    Download* d = newDownload("e.bin", 3000);
    dlPool.mayConnect = false;
    // One download passes through all rows in order, which is why the last one has to resume
    // before it can tick and fill the disk.
    struct Row {
        const char* name;
        void (*into)(Download*);
    } rows[] = {
        {"queued", [](Download*) {}},
        {"paused", [](Download* x) { x->pause(); }},
        {"disk full",
         [](Download* x) {
             // Leaves the pause of the previous row; the tick then has to reach downloading for
             // diskFull to apply.
             x->resume();
             dlPool.mayConnect = true;
             preferences.maxCon = 0;
             x->tick(1);
             x->diskFull();
             dlPool.mayConnect = false;
         }},
    };
    ui.verbose = true;
    for (const Row& row : rows) {
        row.into(d);
        ui.clear();
        recordbytes::Source in = DF::data(0, 1000);
        d->dataWritten(&in, nullptr);
        EXPECT_EQ(d->getPartialFile()->getTransferred(), 0u) << row.name;
        // An overlap with the missing ranges means the bytes are still wanted.
        EXPECT_TRUE(d->getPartialFile()->overlaps(0, 1000)) << row.name;
        // Dropped with a line saying so, as data a source was not asked for.
        EXPECT_NE(ui.text().find("Part data of e.bin from nobody dropped: not asked of that "
                                 "connection\n"),
                  std::string::npos)
            << row.name << ": " << ui.text();
    }
}

TEST_F(DownloadTest, CancellingDeletesTheFilesAndAsksForRemovalOnce) {
    struct Row {
        const char* name;
        void (*into)(Download*);
    } rows[] = {
        {"queued", [](Download*) {}},
        {"paused", [](Download* x) { x->pause(); }},
        {"downloading",
         [](Download* x) {
             preferences.maxCon = 0;
             x->tick(1);
         }},
        {"disk full",
         [](Download* x) {
             preferences.maxCon = 0;
             x->tick(1);
             x->diskFull();
         }},
    };
    for (const Row& row : rows) {
        Download* d = newDownload(row.name, 3000);
        // Taken while the partial file is surely there, as the path is needed after the cancel.
        const std::string path = temp + "/" + d->getPartialFile()->getTempFileName();
        row.into(d);
        ASSERT_TRUE(testsupport::fileExists(path)) << row.name;
        d->cancel();
        // The second call must post no further removal message, hence the count of 1 below.
        d->cancel();
        EXPECT_FALSE(testsupport::fileExists(path)) << row.name;
        EXPECT_EQ(Posted::count(msgRemoveDownload, d), 1) << row.name;
    }
}

TEST_F(DownloadTest, LastRangeWrittenCompletesOnceAndLaterDataIsDropped) {
    Download* d = newDownload("f.bin", 3000);
    preferences.maxCon = 0;
    d->tick(100);
    Peer* source = feeder(d);
    recordbytes::Source first = DF::data(0, 2000);
    d->dataWritten(&first, source);
    EXPECT_EQ(code(d), 2);
    recordbytes::Source last = DF::data(2000, 3000);
    d->dataWritten(&last, source);
    EXPECT_EQ(code(d), 10);
    // Each triple is start, end and counter; 2000 is the mark for bytes already present, so the
    // whole file is one finished range.
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0,3000,2000)");
    recordbytes::Source again = DF::data(0, 1000, 'y');
    d->dataWritten(&again, source);
    EXPECT_EQ(d->getPartialFile()->getTransferred(), 3000u);
    // A finished download cannot be cancelled.
    d->cancel();
    EXPECT_EQ(code(d), 10);
    EXPECT_EQ(Posted::count(msgRemoveDownload, d), 0);
    EXPECT_EQ(d->getRate(), 0.0f);
}

TEST_F(DownloadTest, RateIsTheMeanOfTheLastEightSamplesAndAQuietSampleCountsZero) {
    Download* d = newDownload("g.bin", 100000);
    preferences.maxCon = 0;
    // This 1 ms counts towards the first sample, giving 2002 ms in all.
    d->tick(1);
    recordbytes::Source in = DF::data(0, 8008);
    d->dataWritten(&in, feeder(d));
    d->tick(2001);  // 8008 bytes over 2002 ms: 4 bytes per ms, one sample of eight
    EXPECT_FLOAT_EQ(d->getRate(), 0.5f);
    // The sum is always divided by eight, not by the samples taken so far: (4 + 0) / 8 is still
    // 0.5.
    d->tick(2001);  // nothing new: a 0 sample
    EXPECT_FLOAT_EQ(d->getRate(), 0.5f);
}

TEST_F(DownloadTest, StatusCodeGivesZeroWhileAnotherThreadHoldsTheLock) {
    Download* d = newDownload("h.bin", 3000);
    ASSERT_TRUE(d->lock());
    std::atomic<int> seen{-1};
    // The lock stays held until after the join, so a statusCode that waited for it would hang the
    // test here. It has to give up and answer 0, which is none of the state codes.
    std::thread reader([&] { seen = d->statusCode(); });
    reader.join();
    EXPECT_EQ(seen.load(), 0);
    std::thread counter([&] { seen = d->sourceCount(); });
    counter.join();
    EXPECT_EQ(seen.load(), 0);
    d->unlock();
    EXPECT_EQ(d->statusCode(), 1);
}

TEST_F(DownloadTest, EventsFromSeveralThreadsAreSerialised) {
    Download* d = newDownload("i.bin", 200000);
    preferences.maxCon = 0;
    std::thread ticker([&] {
        for (int i = 0; i < 200; i++)
            d->tick(10);
    });
    std::thread writer([&] {
        // The ranges cover only 100000 of the 200000 bytes, so the download cannot complete and
        // code 10 is ruled out at the end.
        for (uint32_t i = 0; i < 100; i++) {
            recordbytes::Source in = DF::data(i * 1000, i * 1000 + 1000);
            d->dataWritten(&in, nullptr);
        }
    });
    std::thread pauser([&] {
        for (int i = 0; i < 50; i++) {
            d->pause();
            d->resume();
            (void)d->statusCode();
        }
    });
    ticker.join();
    writer.join();
    pauser.join();
    const int c = code(d);
    // The last resume leaves 1, and a tick arriving after it may already have made it 2; both
    // orders are valid.
    EXPECT_TRUE(c == 1 || c == 2) << c;
    EXPECT_FALSE(d->isPaused());
}

// A resumed download: the record the first run saved at exit.
class ResumeTest : public dltest::DownloadFixture {
protected:
    // Leaves record holding a 3000 byte download with its first 1000 bytes written, saved as
    // active or paused.
    void savedRecord(bool paused) {
        Download* first = newDownload("r.bin", 3000);
        recordbytes::Source in = DF::data(0, 1000);
        preferences.maxCon = 0;
        // The download must be active before data arrives, or the bytes would be dropped and the
        // record would hold no progress.
        first->tick(1);
        first->dataWritten(&in, feeder(first));
        if (paused)
            first->pause();
        first->stopAndSave();
        ASSERT_EQ(clientApp.partialList.count(), 1);
        record = static_cast<FileMeta*>(clientApp.partialList.get(0));
        // Out of the list, the record belongs to the fixture, which deletes it in TearDown.
        clientApp.partialList.remove(record);
    }
    void TearDown() override {
        delete record;
        DownloadFixture::TearDown();
    }
    FileMeta* record = nullptr;
};

TEST_F(ResumeTest, ActiveResumeHashesThenQueuesAndGivesTheHashingReferenceBack) {
    savedRecord(false);
    bool gone = false;
    Download* d = new dltest::FlaggedDownload(&gone);
    d->addRef();
    // The download made by savedRecord was shown too, so the count starts afresh.
    ui.added = 0;
    d->startFromPartial(record);
    EXPECT_EQ(code(d), 8);
    EXPECT_EQ(ui.added, 1);
    // Not findable while hashing.
    EXPECT_TRUE(d->hasHash(MD4Hash()));
    // Cancelling while hashing is refused and shown again.
    ui.clear();
    d->cancel();
    EXPECT_EQ(ui.text(), "Can't cancel while hashing.\n");
    EXPECT_EQ(ui.added, 2);
    EXPECT_EQ(code(d), 8);
    // Even with a token at hand the tick must not start the download before its hashing is
    // finished.
    dlPool.mayConnect = true;
    d->tick(100);  // hashing does not tick as active
    EXPECT_EQ(code(d), 8);
    // The test stands in for the hasher. This call also drops the reference held for hashing,
    // leaving the one taken above.
    d->hashDone();
    EXPECT_EQ(code(d), 1);
    EXPECT_TRUE(d->hasHash(dltest::testHash(0x30)));
    // The saved 1000 bytes carry the present mark again; the other 2000 are missing and offered by
    // no source.
    EXPECT_EQ(dltest::counters(d->getProgress()), "(0,1000,2000)(1000,3000,0)");
    EXPECT_EQ(Posted::count(msgAllocateDisk, nullptr), 1);
    EXPECT_FALSE(gone);  // the pool's reference is left
    d->release();
    EXPECT_TRUE(gone);
}

TEST_F(ResumeTest, PausedResumeBecomesPausedWithoutEverTickingAsActive) {
    savedRecord(true);
    Download* d = new Download();
    d->addRef();
    made.push_back(d);
    d->startFromPartial(record);
    EXPECT_EQ(code(d), 8);
    d->tick(100);
    // The paused flag in the record decides where hashing leads: 4 here, 1 for a download saved as
    // active.
    d->hashDone();
    EXPECT_EQ(code(d), 4);
    EXPECT_TRUE(d->isPaused());
    d->resume();
    EXPECT_EQ(code(d), 1);  // queued, not downloading
}

TEST_F(ResumeTest, AFailedLoadIsListedAsErrorLoadingAndIgnoresCancel) {
    savedRecord(false);
    // Deletes the temp file between saving and loading, so the record names a file that is gone.
    std::remove((temp + "/" + record->getSpecialString(ST_TEMP_FILE_NAME)).c_str());
    Download* d = new Download();
    d->addRef();
    made.push_back(d);
    d->startFromPartial(record);
    EXPECT_EQ(code(d), 9);
    // One for the download savedRecord made and one for this one, which is listed despite the
    // failed load.
    EXPECT_EQ(ui.added, 2);
    d->cancel();
    EXPECT_EQ(code(d), 9);
    EXPECT_EQ(Posted::count(msgRemoveDownload, d), 0);
}

}  // namespace
