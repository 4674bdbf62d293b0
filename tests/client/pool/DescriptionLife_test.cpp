// The life of a download's description file: written when the download is
// made and after every verified part, deleted only once the download is gone
// for good (its file under its final name, a cancel), never written again
// for a download that is done or cancelled, and left for the next start by a
// completion that could not read, verify or move its data; a download whose
// file is found damaged stays and fetches the damage again. Also the wait for disk space and the
// exit that lets a running completion finish.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "client/app/LanguageTexts.h"
#include "client/download/DLS_Done.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/partial/PartialList.h"
#include "framework/containers/BoolArray.h"
#include "tests/client/gaps/CountersText.h"
#include "tests/client/pool/PoolTestSupport.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/time/zq_time.h"

using namespace pooltest;
using partialtest::fileHashOf;
using partialtest::gaps;
using partialtest::generated;
using partialtest::partHashesOf;
using partialtest::PartialPtr;
using partialtest::resultRecord;
using testsupport::fileExists;
using testsupport::readFile;

namespace {

class DescriptionTest : public PoolTest {
protected:
    // A listed download of contents (with its part hashes), with the
    // caller's reference.
    Download* started(const char* name, const std::string& contents) {
        Posts::get().clear();
        FileMeta record;
        resultRecord(&record, name, contents);
        for (const MD4Hash& part : partHashesOf(contents))
            record.addPartHash(part);
        pool.download(&record);
        Download* d = pool.find(record.hash);
        EXPECT_NE(d, nullptr);
        return d;
    }

    std::string descriptionOf(PartialFile* file) const {
        return tempPath(std::string(file->getTempFileName()) + ".met");
    }

    // What the next start reads from the temp directory: the missing ranges
    // and paused flag of each description, "" when there is none.
    std::string nextStart() {
        PartialList list;
        EXPECT_TRUE(list.load(temp.c_str()));
        std::string out;
        while (FileMeta* record = static_cast<FileMeta*>(list.getList()->removeAt(0))) {
            PartialPtr resumed(new PartialFile(nullptr));
            const int loaded = resumed->load(record);
            out += loaded == PartialFile::loadPaused ? "paused" : "";
            out += loaded == PartialFile::loadFailed ? "failed" : gaps(resumed.get());
            out += ";";
            delete record;
        }
        return out;
    }
};

}  // namespace

TEST_F(DescriptionTest, NewDownloadIsDescribedAtOnceAndAgainAfterEachVerifiedPart) {
    const int32_t partSize = partialtest::partSize;
    const std::string contents = generated(size_t(partSize) * 2 + 500, 1);
    Download* d = started("parts.bin", contents);
    ASSERT_NE(d, nullptr);
    const std::string size = std::to_string(contents.size());
    // Killed now, the next start still has the download.
    EXPECT_EQ(nextStart(), "[0," + size + ");");

    // A range inside a part changes nothing on disk; the part's last range
    // verifies it, and the description follows.
    d->lock();
    EXPECT_TRUE(put(d->getPartialFile(), contents, 0, 1000));
    d->unlock();
    EXPECT_EQ(nextStart(), "[0," + size + ");");
    d->lock();
    EXPECT_TRUE(put(d->getPartialFile(), contents, 1000, uint32_t(partSize)));
    d->unlock();
    EXPECT_TRUE(d->getPartialFile()->isVerified(0));
    EXPECT_EQ(nextStart(), "[" + std::to_string(partSize) + "," + size + ");");
    d->release();
}

TEST_F(DescriptionTest, CompletionDeletesTheDescriptionOnlyWhenTheDownloadIsGoneForGood) {
    enum Case { good, unreadable, moveFails, corruptSaveCorOff, corruptSaveCorOn, cancelled };
    struct Row {
        Case what;
        const char* name;
        bool descriptionStays;
    } rows[] = {
        {good, "good.bin", false},
        {unreadable, "unread.bin", true},
        {moveFails, "nomove.bin", true},
        {corruptSaveCorOff, "bad0.bin", true},
        {corruptSaveCorOn, "bad1.bin", true},
        {cancelled, "cancel.bin", false},
    };
    uint32_t seed = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        preferences.setIncomingDir(incoming.c_str());
        preferences.saveCor = row.what == corruptSaveCorOn ? 1 : 0;
        const std::string contents = generated(3000, seed++);
        std::string written = contents;
        if (row.what == corruptSaveCorOff || row.what == corruptSaveCorOn)
            written[7] ^= 1;
        FileMeta record;
        resultRecord(&record, row.name, contents);
        PartialPtr file(new PartialFile(nullptr));
        ASSERT_TRUE(file->create(&record));
        const std::string data = file->getFileMeta()->getPath();
        const std::string met = descriptionOf(file.get());
        EXPECT_FALSE(put(file.get(), written, 0, 3000));
        // As the download describes it at its last range.
        ASSERT_TRUE(file->saveDescription(nullptr));
        if (row.what == cancelled) {
            file->cancel();
        } else {
            // Gone from under it: the data cannot be read at all.
            if (row.what == unreadable) {
                ASSERT_EQ(::unlink(data.c_str()), 0);
            }
            if (row.what == moveFails)
                preferences.setIncomingDir((dir.path() + "/gone/deeper").c_str());
            file->complete();
        }
        EXPECT_EQ(fileExists(met), row.descriptionStays);
        if (row.descriptionStays) {
            // The next start loads it; a file that only could not be moved,
            // or was found damaged before its download made the damage
            // missing, resumes with nothing missing (and its completion
            // finds the damage again).
            if (row.what == unreadable)
                EXPECT_EQ(nextStart(), "failed;");
            else
                EXPECT_EQ(nextStart(), ";");
            ::unlink(met.c_str());
            ::unlink(data.c_str());
        }
        if (row.what == good) {
            EXPECT_EQ(readFile(incoming + "/good.bin"), contents);
        }
        // Damaged data stays the download's own, whatever saveCor says:
        // nothing is kept aside.
        EXPECT_FALSE(fileExists(temp + "/" + row.name));
        EXPECT_EQ(nextStart(), "");
    }
    preferences.setIncomingDir(incoming.c_str());
}

// A download whose file is read whole and found wrong stays listed: the
// damaged parts (the part that fails its stored hash; every part where the
// download has no part hashes) are missing again as a part that fails its
// check is (not counted present, taken off the transferred count, picked
// again), the description says so at once and loads, the download looks for
// sources again and, given the right bytes, completes.
TEST_F(DescriptionTest, DownloadFoundDamagedStaysListedAndFetchesTheDamageAgain) {
    const int32_t partSize = partialtest::partSize;
    struct Row {
        const char* name;
        bool partHashes;
        // The parts found damaged, and the counters after.
        int firstDamaged, lastDamaged;
    } rows[] = {
        {"stored.bin", true, 1, 1},
        {"nohashes.bin", false, 0, 1},
    };
    uint32_t seed = 50;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Posts::get().clear();
        const std::string contents = generated(size_t(partSize) + 6000, seed++);
        const uint32_t size = uint32_t(contents.size());
        FileMeta record;
        resultRecord(&record, row.name, contents);
        if (row.partHashes) {
            for (const MD4Hash& part : partHashesOf(contents))
                record.addPartHash(part);
        }
        pool.download(&record);
        Download* d = pool.find(record.hash);
        ASSERT_NE(d, nullptr);
        PartialFile* file = d->getPartialFile();
        const std::string path = file->getFileMeta()->getPath();
        // Received right; part 1 damaged on disk afterwards, or received
        // damaged where no part is checked.
        std::string damaged = contents;
        damaged[size_t(partSize) + 17] ^= 0x10;
        d->lock();
        EXPECT_FALSE(put(file, row.partHashes ? contents : damaged, 0, size));
        d->setState(new DLS_Done(d, STRINGS_DL_STATUS_COMPLETING));
        d->unlock();
        EXPECT_EQ(file->isVerified(0), row.partHashes);
        if (row.partHashes) {
            testsupport::writeFile(path, damaged);
        }
        poolUI.clear();
        d->startCompletion();
        ASSERT_TRUE(waitStatus(d, STRINGS_DL_STATUS_QUEUED)) << poolUI.text();

        EXPECT_EQ(poolUI.text(), std::string("Corrupted Download: ") + row.name + "\n");
        EXPECT_FALSE(Posts::get().has(msgRemoveDownload, d));
        EXPECT_EQ(pool.count(), 1);
        int32_t from, to, lastEnd;
        file->partRange(row.firstDamaged, &from, &lastEnd);
        file->partRange(row.lastDamaged, &lastEnd, &to);
        const std::string gap = "[" + std::to_string(from) + "," + std::to_string(to) + ")";
        EXPECT_EQ(gaps(file), gap);
        EXPECT_EQ(file->getTransferred(), size - uint32_t(to - from));
        EXPECT_EQ(file->isVerified(0), row.partHashes);
        EXPECT_FALSE(file->isVerified(1));
        // No longer counted present; the damaged parts are picked again.
        d->lock();
        const std::string counted = gapstest::counters(d->getProgress());
        BoolArray all(2);
        all.setAll(true);
        int32_t start = -1, end = -1;
        const bool picked = d->getProgress()->pickRange(&all, &start, &end);
        d->getProgress()->unmarkRequested(start, end);
        d->unlock();
        const std::string present = "(0," + std::to_string(partSize) + ",2000)";
        EXPECT_EQ(counted, (row.partHashes ? present : "") + "(" + std::to_string(from) + "," +
                               std::to_string(size) + ",0)");
        ASSERT_TRUE(picked);
        EXPECT_GE(start, from);
        EXPECT_LE(end, to);
        // Described so at once: the next start has it, with the damage missing.
        EXPECT_EQ(nextStart(), gap + ";");
        EXPECT_TRUE(fileExists(path));
        EXPECT_FALSE(fileExists(incoming + "/" + row.name));
        // It looks for sources again.
        pool.pass();
        EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_LOOKING));

        // The right bytes of the damage, and the download completes.
        d->lock();
        EXPECT_FALSE(put(file, contents, uint32_t(from), uint32_t(to)));
        d->setState(new DLS_Done(d, STRINGS_DL_STATUS_COMPLETING));
        d->unlock();
        d->startCompletion();
        ASSERT_TRUE(waitStatus(d, STRINGS_DL_STATUS_COMPLETE)) << poolUI.text();
        EXPECT_EQ(readFile(incoming + "/" + row.name), contents);
        EXPECT_EQ(nextStart(), "");
        EXPECT_TRUE(removalPosted(d));
        pool.remove(d);
        d->release();
    }
}

TEST_F(DescriptionTest, DownloadThatIsDoneOrCancelledIsNeverDescribedAgain) {
    Download* done = started("done.bin", generated(2000, 20));
    Download* cancelled = started("cancelled.bin", generated(2000, 21));
    ASSERT_NE(done, nullptr);
    ASSERT_NE(cancelled, nullptr);
    const std::string doneMet = descriptionOf(done->getPartialFile());
    ASSERT_TRUE(fileExists(doneMet));
    // Its completion moved the file and deleted the description.
    done->lock();
    done->setState(new DLS_Done(done, STRINGS_DL_STATUS_COMPLETE));
    done->unlock();
    ASSERT_EQ(::unlink(doneMet.c_str()), 0);
    cancelled->cancel();
    EXPECT_EQ(nextStart(), "");

    // Neither the periodic save nor the exit brings them back.
    pool.saveDownloads();
    EXPECT_EQ(nextStart(), "");
    done->lock();
    EXPECT_EQ(done->getPartialFile()->makeDescription(done), nullptr);
    EXPECT_FALSE(done->getPartialFile()->saveDescription(done));
    done->unlock();
    done->stopAndSave();
    cancelled->stopAndSave();
    EXPECT_EQ(clientApp.partialList.count(), 0);
    clientApp.partialList.save(temp.c_str());
    EXPECT_EQ(nextStart(), "");
    done->release();
    cancelled->release();
}

TEST_F(DescriptionTest, ExitLetsARunningCompletionFinishOrStopBeforeTheListIsSaved) {
    const std::string contents = generated(size_t(partialtest::partSize) + 4000, 30);
    Download* d = started("exit.bin", contents);
    ASSERT_NE(d, nullptr);
    const std::string met = descriptionOf(d->getPartialFile());
    d->lock();
    EXPECT_FALSE(put(d->getPartialFile(), contents, 0, uint32_t(contents.size())));
    d->setState(new DLS_Done(d, STRINGS_DL_STATUS_COMPLETING));
    d->unlock();
    d->startCompletion();
    d->stopAndSave();
    // Never described as done; either the file has its name, or the
    // completion never began and the next start goes straight into it.
    EXPECT_EQ(clientApp.partialList.count(), 0);
    if (d->statusCode() == int(STRINGS_DL_STATUS_COMPLETE)) {
        EXPECT_FALSE(fileExists(met));
        EXPECT_EQ(readFile(incoming + "/exit.bin"), contents);
    } else {
        EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_COMPLETING));
        EXPECT_EQ(nextStart(), ";");
        EXPECT_FALSE(fileExists(incoming + "/exit.bin"));
    }
    d->release();
}

TEST_F(DescriptionTest, DownloadWithoutDiskSpaceWaitsUntilSpaceIsFound) {
    pool.space = 100;
    Download* d = started("big.bin", generated(5000, 40));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_DISKFULL));
    // The passes do not start it while the disk is full.
    for (int i = 0; i < 20; i++)
        pool.pass();
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_DISKFULL));
    // A minute on, the space is measured again and found.
    pool.space = 1u << 30;
    for (int i = 0; i < 700 && d->statusCode() == int(STRINGS_DL_STATUS_DISKFULL); i++) {
        pool.pass();
        pool.clock.add_ms(100);
    }
    EXPECT_NE(d->statusCode(), int(STRINGS_DL_STATUS_DISKFULL));
    pool.pass();
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_LOOKING));
    d->release();
}
