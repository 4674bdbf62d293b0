/*
 * Takes downloads through their completion and checks the final status, the file in the incoming
 * directory and the entry in the pool. Data and the Completing state must be in place, set under
 * the download's lock, before startCompletion, because the outcome is then decided on another
 * thread. A completion that ends for good only posts a removal, and the test itself then removes
 * the download and drops its reference. A file found damaged posts none and goes back to Queued.
 * Posts is one shared queue, so it is cleared before a new download is made.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "client/app/LanguageTexts.h"
#include "client/download/DLS_Done.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "tests/client/pool/PoolTestSupport.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/time/zq_time.h"

using namespace pooltest;
using partialtest::generated;
using partialtest::resultRecord;

namespace {

class CompleteTest : public PoolTest {
protected:
    // A listed download of name whose record is the hash of contents, with
    // written as its data, set "Completing" and its completion started; the
    // download, with the caller's reference.
    Download* complete(const char* name, const std::string& contents, const std::string& written) {
        // A new download may take the address of one freed before.
        Posts::get().clear();
        // The record's hash comes from contents while the data on disk comes from written, so
        // passing two different strings gives a download that fails its check.
        FileMeta record;
        resultRecord(&record, name, contents);
        pool.download(&record);
        Download* d = pool.find(record.hash);
        EXPECT_NE(d, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so callers must check for
        // null themselves.
        if (d == nullptr)
            return nullptr;
        d->lock();
        // put answers whether anything is still missing; the whole range is written at once, so
        // false is expected.
        EXPECT_FALSE(put(d->getPartialFile(), written, 0, uint32_t(written.size())));
        d->setState(new DLS_Done(d, STRINGS_DL_STATUS_COMPLETING));
        d->unlock();
        d->startCompletion();
        return d;
    }

    // What the work queue does with the posted removal.
    void removeAndRelease(Download* d) {
        // The list gives the download up first; the caller's own reference keeps it valid until
        // the release.
        pool.remove(d);
        d->release();
    }

    std::string incomingPath(const std::string& name) const { return incoming + "/" + name; }
};

}  // namespace

TEST_F(CompleteTest, GoodFileEndsCompleteInIncomingAndLeavesThePool) {
    const std::string contents = generated(70000, 11);
    Download* d = complete("album.zip", contents, contents);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(removalPosted(d));
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_COMPLETE));
    EXPECT_TRUE(testsupport::readFile(incomingPath("album.zip")) == contents);
    // The completion prints a corruption message only for a bad file, so its absence shows that
    // the check passed.
    EXPECT_EQ(poolUI.text().find("Corrupted"), std::string::npos);
    removeAndRelease(d);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(poolUI.removed.load(), 1);
}

TEST_F(CompleteTest, DamagedFileIsReportedStaysListedAndIsFetchedAgain) {
    const std::string contents = generated(70000, 12);
    std::string damaged = contents;
    // One bit changes and the length stays the same, so only the hash can tell the two apart.
    damaged[1234] ^= 0x40;
    Download* d = complete("broken.bin", contents, damaged);
    ASSERT_NE(d, nullptr);
    // No removal will come for a damaged file, so the status is what to wait for; the next line
    // reports a wait that ran out.
    waitStatus(d, STRINGS_DL_STATUS_QUEUED);
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_QUEUED));
    // The leading newline requires the message to start a line of its own, after the line printed
    // when the download was added.
    EXPECT_NE(poolUI.text().find("\n" + std::string(languageText(STRINGS_CORRUPTED_DOWNLOAD)) +
                                 ": broken.bin\n"),
              std::string::npos);
    EXPECT_FALSE(Posts::get().has(msgRemoveDownload, d));
    EXPECT_EQ(poolUI.removed.load(), 0);
    EXPECT_FALSE(testsupport::fileExists(incomingPath("broken.bin")));
    // One part, checked only whole: all of it is fetched again.
    EXPECT_EQ(d->getPartialFile()->getTransferred(), 0u);
    EXPECT_TRUE(d->getPartialFile()->overlaps(0, 70000));
    d->lock();
    // The same Download object completes a second time, so it needs its data, the Completing state
    // and a new start just as the first time.
    EXPECT_FALSE(put(d->getPartialFile(), contents, 0, 70000));
    d->setState(new DLS_Done(d, STRINGS_DL_STATUS_COMPLETING));
    d->unlock();
    d->startCompletion();
    ASSERT_TRUE(removalPosted(d));
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_COMPLETE));
    EXPECT_TRUE(testsupport::readFile(incomingPath("broken.bin")) == contents);
    removeAndRelease(d);
    EXPECT_EQ(pool.count(), 0);
    // One removal in total: the failed first round took nothing off the list.
    EXPECT_EQ(poolUI.removed.load(), 1);
}

TEST_F(CompleteTest, FileThatCannotBeReadEndsCorruptedAndKeepsItsDescription) {
    const std::string contents = generated(6000, 16);
    // The steps of complete() are spelled out here because the data file has to vanish after the
    // last write and before the completion starts.
    Posts::get().clear();
    FileMeta record;
    resultRecord(&record, "gone.bin", contents);
    pool.download(&record);
    Download* d = pool.find(record.hash);
    ASSERT_NE(d, nullptr);
    const std::string path = d->getPartialFile()->getFileMeta()->getPath();
    d->lock();
    EXPECT_FALSE(put(d->getPartialFile(), contents, 0, 6000));
    d->setState(new DLS_Done(d, STRINGS_DL_STATUS_COMPLETING));
    d->unlock();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    d->startCompletion();
    ASSERT_TRUE(removalPosted(d));
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_CORRUPTED));
    // The description lies beside the data file under the same path with ".met" added, and it must
    // outlive a completion that could not read the data.
    EXPECT_TRUE(testsupport::fileExists(path + ".met"));
    removeAndRelease(d);
}

TEST_F(CompleteTest, NameFromOutsideStaysInIncomingAndATakenNameGetsANumber) {
    const std::string first = generated(3000, 13);
    Download* d = complete("../../escape.txt", first, first);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(removalPosted(d));
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_COMPLETE));
    removeAndRelease(d);
    EXPECT_FALSE(testsupport::fileExists(dir.path() + "/escape.txt"));
    zq_dir_listing listing;
    ASSERT_TRUE(zq_list_directory(incoming.c_str(), &listing, false));
    // The test leaves open what name the file is given, but it must be the only one in the
    // incoming directory; so this comes before clash.txt is written there.
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_TRUE(testsupport::readFile(incomingPath(listing.files[0].get())) == first);

    testsupport::writeFile(incomingPath("clash.txt"), "already here");
    const std::string second = generated(4000, 14);
    d = complete("clash.txt", second, second);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(removalPosted(d));
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_COMPLETE));
    removeAndRelease(d);
    EXPECT_EQ(testsupport::readFile(incomingPath("clash.txt")), "already here");
    // The existing file keeps its name and contents, and the newcomer is stored with "2_" in
    // front.
    EXPECT_TRUE(testsupport::readFile(incomingPath("2_clash.txt")) == second);
}

TEST_F(CompleteTest, FailedMoveStillEndsComplete) {
    const std::string contents = generated(5000, 15);
    // The incoming directory is gone: the file cannot be moved there.
    const std::string gone = dir.path() + "/gone";
    // Must be set before complete(), which already starts the completion.
    preferences.setIncomingDir(gone.c_str());
    Download* d = complete("stays.txt", contents, contents);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(removalPosted(d));
    EXPECT_EQ(d->statusCode(), int(STRINGS_DL_STATUS_COMPLETE));
    removeAndRelease(d);
    preferences.setIncomingDir(incoming.c_str());
}

TEST_F(CompleteTest, DownloadWithoutPartialFileStopsAtOnce) {
    Download* d = new Download();
    // This is the only reference, so the release below destroys the download.
    d->addRef();
    d->startCompletion();
    // The destruction waits for the thread; nothing was posted.
    d->release();
    EXPECT_TRUE(Posts::get().taken().empty());
}
