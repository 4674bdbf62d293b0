// The check of a resumed download's parts on the hashing thread: it reads
// and hashes the file without the download's lock, so the pool's pass and
// every lookup go on meanwhile; a pause given during it is kept (and saved),
// a second download of the same file is refused, and a resumed download with
// nothing missing goes straight to its completion.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/partial/PartialList.h"
#include "client/share/HashThread.h"
#include "tests/client/pool/PoolTestSupport.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/time/zq_time.h"

using namespace pooltest;
using partialtest::generated;
using partialtest::partHashesOf;
using partialtest::resultRecord;
using testsupport::fileExists;
using testsupport::readFile;

namespace {

// A part hasher that holds the check inside its first read until let go.
std::atomic<bool> entered{false};
std::atomic<bool> letGo{false};
bool slowHasher(zq_file* file, unsigned start, unsigned end, MD4Hash* out,
                const std::function<bool()>& keepGoing) {
    entered = true;
    while (!letGo.load())
        zq_milli_sleep(1);
    return out->compute(file, start, end, keepGoing);
}

// The data file's reads as the check makes them, counted; read number holdAt
// (from 1) is held inside until let go.
std::atomic<int> reads{0};
int holdAt = 0;
class HeldReads : public zq_file {
public:
    explicit HeldReads(zq_file* inner) : inner(inner) {}
    int read(void* buffer, unsigned length) override {
        if (++reads == holdAt) {
            entered = true;
            while (!letGo.load())
                zq_milli_sleep(1);
        }
        return inner->read(buffer, length);
    }
    int write(const void*, unsigned) override { return -1; }
    int seek(unsigned position) override { return inner->seek(position); }
    int size() override { return inner->size(); }
    int tell() override { return inner->tell(); }

private:
    zq_file* inner;
};
bool heldHasher(zq_file* file, unsigned start, unsigned end, MD4Hash* out,
                const std::function<bool()>& keepGoing) {
    HeldReads held(file);
    return out->compute(&held, start, end, keepGoing);
}

class ResumedCheckTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        entered = false;
        letGo = false;
        reads = 0;
        holdAt = 0;
        savedHasher = PartialFile::partHasher;
    }
    void TearDown() override {
        letGo = true;
        hashThread.stop();
        PartialFile::partHasher = savedHasher;
        PoolTest::TearDown();
    }

    // The description of a download of contents whose first prefix bytes
    // arrived, as the exit saves it.
    FileMeta* described(const char* name, const std::string& contents, uint32_t prefix) {
        FileMeta result;
        resultRecord(&result, name, contents);
        for (const MD4Hash& part : partHashesOf(contents))
            result.addPartHash(part);
        Download* first = new Download();
        first->addRef();
        EXPECT_TRUE(first->startNew(&result));
        first->lock();
        put(first->getPartialFile(), contents, 0, prefix);
        first->unlock();
        first->stopAndSave();
        first->release();
        EXPECT_EQ(clientApp.partialList.count(), 1);
        // The next start begins with lists of its own.
        clientApp.sharedFiles.clear();
        clientApp.knownFiles.deleteAll();
        return static_cast<FileMeta*>(clientApp.partialList.getList()->removeAt(0));
    }

    // Runs the hashing thread over no directory: the queued checks, then the
    // scan's end; waits (at most about 60 s) until it has stopped.
    bool runChecks() {
        hashThread.setDirs(new LL());
        for (int i = 0; i < 6000; i++) {
            if (hashThread.isDone() && hashThread.getState() == Thread::STOPPED)
                return true;
            zq_milli_sleep(10);
        }
        return false;
    }

    bool waitFor(const std::atomic<bool>& flag) {
        for (int i = 0; i < 6000 && !flag.load(); i++)
            zq_milli_sleep(10);
        return flag.load();
    }

    PartialFile::PartHasher savedHasher = nullptr;
};

}  // namespace

TEST_F(ResumedCheckTest, LookupsPassesAndPausesGoOnWhileTheFileIsRead) {
    const int32_t partSize = partialtest::partSize;
    const std::string contents = generated(size_t(partSize) + 3000, 1);
    FileMeta* description = described("long.bin", contents, uint32_t(partSize));
    const std::string other = generated(4000, 2);
    FileMeta otherRecord;
    resultRecord(&otherRecord, "other.bin", other);
    pool.download(&otherRecord);

    pool.resume(description);
    Download* resumed = nullptr;
    {
        pool.downloads()->lock();
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(pool.downloads(), &cursor)) {
            Download* d = static_cast<Download*>(value);
            if (std::string(d->getName()) == "long.bin")
                resumed = d;
        }
        pool.downloads()->unlock();
    }
    ASSERT_NE(resumed, nullptr);
    resumed->addRef();
    PartialFile::partHasher = slowHasher;
    hashThread.setDirs(new LL());
    ASSERT_TRUE(waitFor(entered));

    // The check is inside its read. The lock is free: the status is read at
    // once, passes tick every download, lookups answer.
    EXPECT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));
    for (int i = 0; i < 5; i++)
        pool.pass();
    Download* found = pool.find(otherRecord.hash);
    EXPECT_NE(found, nullptr);
    if (found != nullptr)
        found->release();
    // Not yet found by peers, but a second download of it is refused, from
    // a result or from another description.
    EXPECT_EQ(pool.find(description->hash), nullptr);
    poolUI.clear();
    FileMeta again;
    resultRecord(&again, "long.bin", contents);
    pool.download(&again);
    pool.resume(description);
    EXPECT_EQ(poolUI.text(),
              "You are already downloading long.bin.\n"
              "You are already downloading long.bin.\n");
    EXPECT_EQ(pool.count(), 2);

    // A pause now is kept, and saved as such.
    resumed->pause();
    EXPECT_TRUE(resumed->isPaused());
    pool.saveDownloads();
    PartialList list;
    ASSERT_TRUE(list.load(temp.c_str()));
    bool savedPaused = false;
    while (FileMeta* record = static_cast<FileMeta*>(list.getList()->removeAt(0))) {
        if (record->hash == description->hash)
            savedPaused = record->getSpecialInt(ST_STATE) == 1;
        delete record;
    }
    EXPECT_TRUE(savedPaused);

    letGo = true;
    ASSERT_TRUE(waitStatus(resumed, int(STRINGS_DL_STATUS_PAUSED)));
    EXPECT_TRUE(resumed->getPartialFile()->isVerified(0));
    EXPECT_TRUE(resumed->hasHash(description->hash));
    delete description;
    resumed->release();
}

TEST_F(ResumedCheckTest, PauseAndResumeDuringTheCheck) {
    const std::string contents = generated(size_t(partialtest::partSize) + 10, 3);
    FileMeta* description = described("back.bin", contents, uint32_t(partialtest::partSize));
    Download* resumed = new Download();
    resumed->addRef();
    resumed->startFromPartial(description);
    resumed->pause();
    resumed->resume();
    EXPECT_FALSE(resumed->isPaused());
    EXPECT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));
    ASSERT_TRUE(runChecks());
    EXPECT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_QUEUED));
    resumed->stopAndSave();
    resumed->release();
    delete description;
}

TEST_F(ResumedCheckTest, ResumedDownloadWithNothingMissingGoesStraightToItsCompletion) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "active");
        Posts::get().clear();
        const std::string name = paused ? "whole1.bin" : "whole0.bin";
        const std::string contents = generated(size_t(partialtest::partSize) * 2 + 77, paused);
        // Every byte arrived; the client stopped before its completion.
        FileMeta* description = described(name.c_str(), contents, uint32_t(contents.size()));
        if (paused) {
            int one = 1;
            description->setSpecialTag(ST_STATE, &one);
        }
        const std::string met =
            temp + "/" + description->getSpecialString(ST_TEMP_FILE_NAME) + ".met";
        ASSERT_TRUE(fileExists(met));
        // Known from a shared directory of an earlier run, so that the
        // scan's save of the known list does not read the record that the
        // completion writes meanwhile.
        FileMeta* known = new FileMeta();
        resultRecord(known, name.c_str(), contents);
        known->setPath((dir.path() + "/elsewhere/" + name).c_str());
        clientApp.knownFiles.add(known);
        Download* resumed = new Download();
        resumed->addRef();
        resumed->startFromPartial(description);
        ASSERT_TRUE(runChecks());
        ASSERT_TRUE(waitStatus(resumed, int(STRINGS_DL_STATUS_COMPLETE)));
        EXPECT_EQ(readFile(incoming + "/" + name), contents);
        EXPECT_FALSE(fileExists(met));
        EXPECT_TRUE(removalPosted(resumed));
        resumed->stopAndSave();
        EXPECT_EQ(clientApp.partialList.count(), 0);
        // The finished file's own shared record: the known list refused
        // it, and it outlives its download.
        FileMeta* shared = resumed->getPartialFile()->getSharedRecord();
        resumed->release();
        clientApp.sharedFiles.remove(shared);
        delete shared;
        delete description;
    }
}

namespace {
// A download that tells when it is freed.
class WatchedDownload : public Download {
public:
    explicit WatchedDownload(bool* freed) : freed(freed) {}
    ~WatchedDownload() override { *freed = true; }

private:
    bool* freed;
};
}  // namespace

TEST_F(ResumedCheckTest, ChecksTheClientNeverCameToAreGivenBackAtTheStop) {
    // Two resumed downloads, and the client stops before its hashing thread
    // came to their checks: each is still saved as it was loaded (one
    // paused), and freed once its last holder lets go.
    const std::string contents = generated(size_t(partialtest::partSize) + 10, 4);
    FileMeta* first = described("queued0.bin", contents, 100);
    FileMeta* second = described("queued1.bin", generated(3000, 5), 100);
    int one = 1;
    second->setSpecialTag(ST_STATE, &one);
    bool freed[2] = {false, false};
    Download* resumed[2] = {new WatchedDownload(&freed[0]), new WatchedDownload(&freed[1])};
    resumed[0]->addRef();
    resumed[0]->startFromPartial(first);
    resumed[1]->addRef();
    resumed[1]->startFromPartial(second);
    hashThread.stop();
    hashThread.dropChecks();
    EXPECT_FALSE(freed[0] || freed[1]);
    for (Download* d : resumed)
        d->stopAndSave();
    ASSERT_EQ(clientApp.partialList.count(), 2);
    while (void* record = clientApp.partialList.getList()->removeAt(0)) {
        FileMeta* meta = static_cast<FileMeta*>(record);
        const bool paused = std::string(meta->getName()) == "queued1.bin";
        EXPECT_EQ(meta->getSpecialInt(ST_STATE), paused ? 1 : 0) << meta->getName();
        delete meta;
    }
    resumed[0]->release();
    resumed[1]->release();
    EXPECT_TRUE(freed[0]);
    EXPECT_TRUE(freed[1]);
    delete first;
    delete second;
}

TEST_F(ResumedCheckTest, AStopDuringALongCheckEndsItAfterOneBlockAndKeepsTheDownloadAsLoaded) {
    // Three whole parts arrived and were saved; the second is damaged on
    // disk since. The stop comes while the check reads the third part: part
    // one has already matched and part two failed, yet neither verdict is
    // kept. The stop waits for the one block being read and no more.
    constexpr int blocksPerPart = MD4Hash::blocksPerPart;
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "active");
        const std::string name = paused ? "long1.bin" : "long0.bin";
        const std::string contents = generated(size_t(partialtest::partSize) * 3 + 10, 6 + paused);
        FileMeta* description =
            described(name.c_str(), contents, uint32_t(partialtest::partSize) * 3);
        if (paused) {
            int one = 1;
            description->setSpecialTag(ST_STATE, &one);
        }
        const std::string data = temp + "/" + description->getSpecialString(ST_TEMP_FILE_NAME);
        {
            FILE* f = std::fopen(data.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, long(partialtest::partSize) + 4000, SEEK_SET);
            std::fputs("damaged", f);
            std::fclose(f);
        }
        recordbytes::Sink loaded;
        ASSERT_TRUE(description->toDisk(&loaded));

        bool freed = false;
        Download* resumed = new WatchedDownload(&freed);
        resumed->addRef();
        resumed->startFromPartial(description);
        const std::string gapsLoaded = partialtest::gaps(resumed->getPartialFile());
        const uint32_t transferredLoaded = resumed->getPartialFile()->getTransferred();
        entered = false;
        letGo = false;
        reads = 0;
        holdAt = 2 * blocksPerPart + 5;
        PartialFile::partHasher = heldHasher;
        hashThread.setDirs(new LL());
        ASSERT_TRUE(waitFor(entered));

        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            hashThread.stop();
            hashThread.dropChecks();
            stopped = true;
        });
        while (hashThread.getState() == Thread::RUNNING)
            zq_milli_sleep(1);
        EXPECT_FALSE(stopped.load());
        letGo = true;
        stopper.join();
        // Not one block read after the one under way when the stop came.
        EXPECT_EQ(reads.load(), holdAt);
        EXPECT_EQ(hashThread.getState(), int(Thread::STOPPED));

        PartialFile* file = resumed->getPartialFile();
        for (int part = 0; part < file->getNumParts(); part++)
            EXPECT_FALSE(file->isVerified(part)) << part;
        EXPECT_EQ(partialtest::gaps(file), gapsLoaded);
        EXPECT_EQ(file->getTransferred(), transferredLoaded);
        EXPECT_EQ(file->getSharedRecord(), nullptr);
        EXPECT_EQ(poolUI.text().find(languageText(STRINGS_CORRUPTION_FOUND)), std::string::npos)
            << poolUI.text();
        EXPECT_EQ(resumed->isPaused(), paused);
        EXPECT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));
        EXPECT_FALSE(freed);

        // Saved as it was loaded, byte for byte, then freed.
        resumed->stopAndSave();
        ASSERT_EQ(clientApp.partialList.count(), 1);
        FileMeta* saved = static_cast<FileMeta*>(clientApp.partialList.getList()->removeAt(0));
        recordbytes::Sink again;
        ASSERT_TRUE(saved->toDisk(&again));
        EXPECT_EQ(testsupport::hex(again.bytes()), testsupport::hex(loaded.bytes()));
        delete saved;
        resumed->release();
        EXPECT_TRUE(freed);
        delete description;
        PartialFile::partHasher = savedHasher;
    }
}
