#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/DLS_Done.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/share/HashThread.h"
#include "importers/Importer.h"
#include "importers/ImporterList.h"
#include "tests/client/partial/PartialTestSupport.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/time/zq_time.h"

using partialtest::fileHashOf;
using partialtest::generated;
using partialtest::partHashesOf;

namespace {

// Keeps the names the hashing thread reports it is hashing, and the state of
// a watched download at the first of them.
class HashUI : public CaptureUI {
public:
    void hashingStatus(const char* text) override {
        std::lock_guard<std::mutex> guard(eventLock);
        // The empty list marks the first report, so the status has to be sampled before the name
        // is added. Calling taken() empties the list and makes the next report count as a first
        // one again.
        if (names.empty() && watched != nullptr)
            watchedStatus = watched->statusCode();
        names.emplace_back(text);
    }
    // Copying and clearing happen under one lock; a name reported between two separate locks would
    // be cleared without being returned.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(eventLock);
        std::vector<std::string> out = names;
        names.clear();
        return out;
    }
    // Read by the reporting side without any guard on the pointer itself, so it must be set before
    // the scan starts.
    Download* watched = nullptr;
    int watchedStatus = -1;

private:
    std::mutex eventLock;
    std::vector<std::string> names;
};

std::vector<std::pair<int, void*>> posted;
std::mutex postedLock;
void recordPost(MessageCode code, void* data) {
    std::lock_guard<std::mutex> guard(postedLock);
    posted.emplace_back(code, data);
}

class HashTest : public partialtest::PartialTest {
protected:
    void SetUp() override {
        PartialTest::SetUp();
        shared = dir.path() + "/shared";
        zq_make_directory(shared.c_str());
        // The hook is static and shared by all tests in the process. The old value is saved before
        // it is overwritten, because TearDown puts back whatever is stored here.
        savedPoster = DownloadState::postMessage;
        DownloadState::postMessage = &recordPost;
        std::lock_guard<std::mutex> guard(postedLock);
        posted.clear();
    }
    void TearDown() override {
        // The thread is stopped before anything else is undone: a scan still running after a
        // failed assertion could otherwise post through the hook or use the client's lists while
        // they are being reset.
        hashThread.stop();
        DownloadState::postMessage = savedPoster;
        clientApp.shareList.clear();
        PartialTest::TearDown();
    }

    // Scans dirs and waits (at most about 60 s) until the scan has ended and
    // the thread has stopped.
    bool scan(const std::vector<std::string>& dirs) {
        // The list is on the heap because setDirs hands it to the hashing thread, which frees it.
        // It must not be used or deleted here after that call.
        LL* list = new LL();
        for (const std::string& d : dirs)
            list->add(new zq_str(d.c_str()));
        hashThread.setDirs(list);
        for (int i = 0; i < 6000; i++) {
            // Both conditions matter: the tests read the results and start another scan straight
            // after this returns, so the thread itself must have ended, not just its work.
            if (hashThread.isDone() && hashThread.getState() == Thread::STOPPED)
                return true;
            zq_milli_sleep(10);
        }
        return false;
    }

    void put(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(shared + "/" + name, bytes);
    }
    std::string sharedPath(const std::string& name) const { return shared + "/" + name; }

    // The shared record of that name, or null.
    FileMeta* sharedNamed(const char* name) {
        // The walk does not stop at a match, so with duplicate names the last one wins. The
        // pointer is used after the list is unlocked, which relies on the scan having ended and on
        // nobody removing the record meanwhile.
        FileMeta* found = nullptr;
        clientApp.sharedFiles.lock();
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(clientApp.sharedFiles.getList(), &cursor)) {
            FileMeta* record = static_cast<FileMeta*>(value);
            if (record->getName() != nullptr && std::string(record->getName()) == name)
                found = record;
        }
        clientApp.sharedFiles.unlock();
        return found;
    }

    static std::string text(int number) { return languageText(number); }

    HashUI hashUI;
    std::string shared;
    DownloadState::Poster savedPoster = nullptr;
};

// Directory entries come in no fixed order, so names from one scan are sorted before comparing.
// The argument is a copy and the caller's vector keeps its order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// Whether this process has the file open: the hashing thread holds it open
// for exactly as long as it hashes it.
bool openHere(const std::string& path) {
    const std::string wanted = realPath(path);
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == wanted)
            found = true;
    }
    closedir(fds);
    return found;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// A record's shared hash among the shared files, or null.
FileMeta* sharedWithHash(const MD4Hash& hash) {
    return clientApp.sharedFiles.find(hash);
}

// A collection whose own record claims another file: time 0x01020304,
// hash 0x11 x 16, Size 999999, Name "evil.bin".
std::string craftedCollection() {
    return std::string("\x0A\x00", 2) + "collectio2" + recordbytes::u32(0x01020304) +
           std::string(16, '\x11') + std::string("\x00\x00", 2) + recordbytes::u32(3) +
           std::string("\x02\x01\x00\x01", 4) + std::string("\x08\x00", 2) + "evil.bin" +
           std::string("\x03\x01\x00\x02", 4) + recordbytes::u32(999999) +
           std::string("\x02\x01\x00\x03", 4) + std::string("\x03\x00", 2) + "Col" +
           std::string("\x0E\x00\x00\x00\x00", 5);
}

// Recognises no file, but first puts a record of the file's hash among the
// known files, as a download of that file completing meanwhile does.
class KnownMeanwhile : public Importer {
public:
    bool import(FileMeta* record, const char*, const char*, zq_file*) override {
        if (clientApp.knownFiles.find(record->hash) == nullptr) {
            FileMeta* other = new FileMeta();
            other->hash = record->hash;
            other->setName("completed download");
            clientApp.knownFiles.add(other);
            added = other;
        }
        return false;
    }
    std::atomic<FileMeta*> added{nullptr};
};

}  // namespace

TEST_F(HashTest, FilesAreHashedAndTaggedHiddenOnesTooSubdirectoriesNot) {
    const std::string small = generated(1000, 1);
    const std::string hidden = generated(2000, 2);
    // One full part plus 100 bytes, which gives two part hashes; the small files stay within one
    // part and a.txt is expected to have none.
    const std::string big = generated(size_t(partialtest::partSize) + 100, 3);
    put("a.txt", small);
    put(".hidden", hidden);
    put("big.bin", big);
    zq_make_directory((shared + "/sub").c_str());
    testsupport::writeFile(shared + "/sub/inner.txt", "inside");

    ASSERT_TRUE(scan({shared}));
    std::vector<std::string> events = hashUI.taken();
    ASSERT_FALSE(events.empty());
    // The scan ends by reporting the "none" text in place of a name. It is checked and taken off
    // here so that only file names are left for the comparison.
    EXPECT_EQ(events.back(), text(STRINGS_NONE));
    events.pop_back();
    EXPECT_EQ(sorted(events), (std::vector<std::string>{".hidden", "a.txt", "big.bin"}));
    EXPECT_EQ(hashUI.text(),
              text(STRINGS_LOADING_SHARED) + "\n" + text(STRINGS_DONE_LOADING_SHARED) + "\n");
    EXPECT_EQ(clientApp.sharedFiles.count(), 3);
    EXPECT_EQ(clientApp.knownFiles.count(), 3);
    EXPECT_EQ(sharedNamed("inner.txt"), nullptr);

    struct Row {
        const char* name;
        const std::string* bytes;
    } rows[] = {{"a.txt", &small}, {".hidden", &hidden}, {"big.bin", &big}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FileMeta* record = sharedNamed(row.name);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->hash == fileHashOf(*row.bytes));
        EXPECT_EQ(record->getSize(), int(row.bytes->size()));
        EXPECT_EQ(std::string(record->getPath()), sharedPath(row.name));
        zq_file_status status;
        ASSERT_TRUE(zq_get_file_status(sharedPath(row.name).c_str(), &status));
        EXPECT_EQ(record->fileTime, uint32_t(status.modified));
    }
    FileMeta* two = sharedNamed("big.bin");
    std::vector<MD4Hash> parts = partHashesOf(big);
    ASSERT_EQ(two->partHashCount(), 2);
    EXPECT_TRUE(*two->getPartHash(0) == parts[0]);
    EXPECT_TRUE(*two->getPartHash(1) == parts[1]);
    EXPECT_EQ(sharedNamed("a.txt")->partHashCount(), 0);
}

TEST_F(HashTest, UnchangedFilesFromKnownMetAreNotReadAgainChangedOnesAre) {
    put("same.txt", generated(1500, 4));
    put("edited.txt", generated(1600, 5));
    ASSERT_TRUE(scan({shared}));
    hashUI.taken();
    const std::string known = dir.path() + "/known.met";
    ASSERT_TRUE(clientApp.knownFiles.save(known.c_str()));

    // The next run: the records come back from known.met.
    clientApp.sharedFiles.clear();
    // The shared list holds the same record pointers as the known list, so it is emptied before
    // the records themselves go.
    clientApp.knownFiles.deleteAll();
    ASSERT_TRUE(clientApp.knownFiles.load(known.c_str()));
    ASSERT_EQ(clientApp.knownFiles.count(), 2);
    // The generator gives the same bytes for the same length and seed, so the expected hash can be
    // computed again without reading the file.
    FileMeta* sameRecord = clientApp.knownFiles.find(fileHashOf(generated(1500, 4)));
    ASSERT_NE(sameRecord, nullptr);
    const std::string edited = generated(1700, 6);
    // The size changes from 1600 to 1700 bytes, so the edit can be noticed even when both writes
    // fall within the same second of modification time.
    put("edited.txt", edited);

    ASSERT_TRUE(scan({shared}));
    EXPECT_EQ(hashUI.taken(), (std::vector<std::string>{"edited.txt", text(STRINGS_NONE)}));
    EXPECT_EQ(sharedNamed("same.txt"), sameRecord);
    EXPECT_EQ(std::string(sameRecord->getPath()), sharedPath("same.txt"));
    FileMeta* editedRecord = sharedNamed("edited.txt");
    ASSERT_NE(editedRecord, nullptr);
    EXPECT_TRUE(editedRecord->hash == fileHashOf(edited));
    // The old record of edited.txt stays known beside the new one: same, old edited and new edited
    // make three, while only the two files present are shared.
    EXPECT_EQ(clientApp.knownFiles.count(), 3);
    EXPECT_EQ(clientApp.sharedFiles.count(), 2);
}

TEST_F(HashTest, RenamedFileIsHashedOnceAndKeepsItsKnownRecord) {
    const std::string bytes = generated(2500, 7);
    put("old name.txt", bytes);
    ASSERT_TRUE(scan({shared}));
    hashUI.taken();
    FileMeta* record = sharedNamed("old name.txt");
    ASSERT_NE(record, nullptr);
    // A rename keeps the contents and the modification time, so the name is all that differs for
    // the next scan.
    ASSERT_EQ(std::rename(sharedPath("old name.txt").c_str(), sharedPath("new name.txt").c_str()),
              0);

    clientApp.sharedFiles.clear();
    ASSERT_TRUE(scan({shared}));
    // The new name is not recognised, so the file is read once. Its hash then leads back to the
    // existing record, which is why the count stays 1 and the pointer is the same, with only the
    // path updated.
    EXPECT_EQ(hashUI.taken(), (std::vector<std::string>{"new name.txt", text(STRINGS_NONE)}));
    EXPECT_EQ(clientApp.knownFiles.count(), 1);
    EXPECT_EQ(sharedNamed("new name.txt"), record);
    EXPECT_EQ(std::string(record->getPath()), sharedPath("new name.txt"));

    // Unchanged since: the third scan reads nothing.
    clientApp.sharedFiles.clear();
    ASSERT_TRUE(scan({shared}));
    EXPECT_EQ(hashUI.taken(), (std::vector<std::string>{text(STRINGS_NONE)}));
}

TEST_F(HashTest, VanishedUnreadableAndUnlistableEntriesAreReportedAndSkipped) {
    put("good.txt", generated(900, 8));
    // A link whose file has gone, and a socket, which is no file to share.
    ASSERT_EQ(symlink((shared + "/nowhere").c_str(), sharedPath("gone.txt").c_str()), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = sharedPath("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Too large to describe in a record: one line, never read.
    ASSERT_EQ(truncate(sharedPath("huge.iso").c_str(), 0), -1);
    testsupport::writeFile(sharedPath("huge.iso"), "");
    ASSERT_EQ(truncate(sharedPath("huge.iso").c_str(), int64_t(1) << 31), 0);

    const std::string missing = dir.path() + "/missing";
    clientApp.shareList.add(missing.c_str());
    clientApp.shareList.add(shared.c_str());
    ASSERT_TRUE(scan({missing, shared}));
    close(fd);

    const std::string out = hashUI.text();
    EXPECT_NE(out.find(text(STRINGS_COULDNT_HASH) + ": " + missing + "\n"), std::string::npos);
    EXPECT_NE(out.find("Couldn't get status of gone.txt\n"), std::string::npos);
    // Not a regular file: skipped, with a line only in verbose mode.
    EXPECT_EQ(out.find("sock"), std::string::npos);
    const std::string tooLarge = "Not shared (2 GB or more): " + sharedPath("huge.iso") + "\n";
    ASSERT_NE(out.find(tooLarge), std::string::npos);
    EXPECT_EQ(out.find(tooLarge, out.find(tooLarge) + 1), std::string::npos);
    EXPECT_EQ(out.find("huge.iso", out.find(tooLarge) + tooLarge.size()), std::string::npos);
    EXPECT_NE(out.find(text(STRINGS_DONE_LOADING_SHARED)), std::string::npos);
    std::vector<std::string> events = hashUI.taken();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("huge.iso")), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("sock")), 0);
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);
    EXPECT_NE(sharedNamed("good.txt"), nullptr);
    // The directory that cannot be read is no longer shared.
    EXPECT_FALSE(clientApp.shareList.contains(missing.c_str()));
    EXPECT_TRUE(clientApp.shareList.contains(shared.c_str()));
}

TEST_F(HashTest, EmptyDirectoryListEndsAtOnce) {
    ASSERT_TRUE(scan({}));
    // Even with no directory to visit the closing "none" report is sent, so the display is reset
    // in this case too.
    EXPECT_EQ(hashUI.taken(), (std::vector<std::string>{text(STRINGS_NONE)}));
    EXPECT_EQ(hashUI.text(),
              text(STRINGS_LOADING_SHARED) + "\n" + text(STRINGS_DONE_LOADING_SHARED) + "\n");
    EXPECT_TRUE(hashThread.isDone());
}

TEST_F(HashTest, ResumedDownloadsAreCheckedBeforeTheFirstFileIsHashed) {
    // A download of two parts whose first part arrived, then saved.
    const std::string contents = generated(size_t(partialtest::partSize) + 3000, 9);
    FileMeta result;
    partialtest::resultRecord(&result, "resumed.bin", contents);
    for (const MD4Hash& part : partHashesOf(contents))
        result.addPartHash(part);
    Download* first = new Download();
    // The test holds its own reference, which keeps the object valid through stopAndSave until the
    // release below.
    first->addRef();
    ASSERT_TRUE(first->startNew(&result));
    first->lock();
    // Only the first part is written, under the download's lock. The remaining 3000 bytes stay a
    // gap, so the download is saved as partial.
    PartialTest::put(first->getPartialFile(), contents, 0, uint32_t(partialtest::partSize));
    first->unlock();
    first->stopAndSave();
    first->release();
    ASSERT_EQ(clientApp.partialList.count(), 1);
    FileMeta* description = static_cast<FileMeta*>(clientApp.partialList.getList()->first());

    // Resumed: hashing until its parts are checked.
    Download* resumed = new Download();
    resumed->addRef();
    resumed->startFromPartial(description);
    ASSERT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));
    // later.txt is the only file to hash, so its report is the moment at which the status is
    // sampled. A status other than hashing there shows that the parts were checked beforehand, not
    // merely by the end of the scan.
    hashUI.watched = resumed;
    put("later.txt", generated(100, 10));

    ASSERT_TRUE(scan({shared}));
    EXPECT_NE(hashUI.watchedStatus, int(STRINGS_DL_STATUS_HASHING));
    EXPECT_NE(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));
    EXPECT_TRUE(resumed->getPartialFile()->isVerified(0));
    EXPECT_TRUE(resumed->hasHash(result.hash));
    resumed->stopAndSave();
    resumed->release();
}

TEST_F(HashTest, ResumedDownloadWhoseDataCannotBeReadEndsAsErrorHashing) {
    const std::string contents = generated(size_t(partialtest::partSize) + 3000, 11);
    FileMeta result;
    partialtest::resultRecord(&result, "unreadable.bin", contents);
    for (const MD4Hash& part : partHashesOf(contents))
        result.addPartHash(part);
    Download* first = new Download();
    first->addRef();
    ASSERT_TRUE(first->startNew(&result));
    first->lock();
    PartialTest::put(first->getPartialFile(), contents, 0, uint32_t(partialtest::partSize));
    first->unlock();
    const std::string dataPath = tempPath(first->getPartialFile()->getTempFileName());
    first->stopAndSave();
    first->release();
    FileMeta* description = static_cast<FileMeta*>(clientApp.partialList.getList()->first());

    Download* resumed = new Download();
    resumed->addRef();
    resumed->startFromPartial(description);
    ASSERT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_HASHING));
    // The data is cut short after the load: the first part cannot be read.
    ASSERT_EQ(truncate(dataPath.c_str(), 1000), 0);

    ASSERT_TRUE(scan({}));
    EXPECT_EQ(resumed->statusCode(), int(STRINGS_DL_STATUS_ERROR_HASHING));
    {
        std::lock_guard<std::mutex> guard(postedLock);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].first, int(msgRemoveDownload));
        EXPECT_EQ(posted[0].second, resumed);
    }
    resumed->release();
}

TEST_F(HashTest, OnlyRegularFilesAndLinksToFilesOfSharedDirectoriesAreShared) {
    const std::string other = dir.path() + "/other";
    const std::string outside = dir.path() + "/outside";
    zq_make_directory(other.c_str());
    zq_make_directory(outside.c_str());
    zq_make_directory((shared + "/sub").c_str());
    const std::string plain = generated(700, 20);
    const std::string kept = generated(800, 21);
    const std::string secret = generated(900, 22);
    const std::string inner = generated(1000, 23);
    put("plain.txt", plain);
    testsupport::writeFile(other + "/kept.txt", kept);
    testsupport::writeFile(outside + "/secret.txt", secret);
    testsupport::writeFile(shared + "/sub/inner.txt", inner);

    // A FIFO without a writer and a device would block a plain open for ever.
    ASSERT_EQ(mkfifo(sharedPath("fifo").c_str(), 0600), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = sharedPath("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(symlink("/dev/zero", sharedPath("zero").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", sharedPath("null").c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), sharedPath("otherdir").c_str()), 0);
    // Files outside every shared directory, by a full and a relative link.
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), sharedPath("secret.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub/inner.txt", sharedPath("inner.txt").c_str()), 0);
    // A file of another shared directory may be shared through a link.
    ASSERT_EQ(symlink((other + "/kept.txt").c_str(), sharedPath("alias.txt").c_str()), 0);

    hashUI.verbose = true;
    ASSERT_TRUE(scan({shared, other}));
    close(fd);
    const std::string out = hashUI.text();
    EXPECT_EQ(count(out, text(STRINGS_DONE_LOADING_SHARED) + "\n"), 1u);
    for (const char* name : {"fifo", "sock", "zero", "null", "otherdir"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(count(out, "Not shared (not a regular file): " + sharedPath(name) + "\n"), 1u);
        EXPECT_EQ(count(out, name), 1u);
    }
    for (const char* name : {"secret.txt", "inner.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            count(out, "Not shared (outside the shared directories): " + sharedPath(name) + "\n"),
            1u);
    }
    EXPECT_EQ(out.find("ERROR"), std::string::npos);
    const std::vector<std::string> events = hashUI.taken();
    for (const char* name : {"fifo", "sock", "zero", "null", "otherdir", "secret.txt", "inner.txt"})
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string(name)), 0) << name;

    EXPECT_NE(sharedWithHash(fileHashOf(plain)), nullptr);
    EXPECT_EQ(sharedWithHash(fileHashOf(secret)), nullptr);
    EXPECT_EQ(sharedWithHash(fileHashOf(inner)), nullptr);
    EXPECT_EQ(clientApp.knownFiles.find(fileHashOf(secret)), nullptr);
    FileMeta* linked = sharedWithHash(fileHashOf(kept));
    ASSERT_NE(linked, nullptr);
    // Through the link or by its own name, the record reads the file itself.
    EXPECT_EQ(realPath(linked->getPath()), realPath(other + "/kept.txt"));
    EXPECT_EQ(clientApp.knownFiles.count(), 2);
}

TEST_F(HashTest, ScanRequestAndStopDuringALongHashAreAnsweredAtOnce) {
    // Sparse: it costs no disk, but hashing it takes seconds.
    const std::string big = sharedPath("big.bin");
    testsupport::writeFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), int64_t(1900) * 1000 * 1000), 0);
    LL* first = new LL();
    first->add(new zq_str(shared.c_str()));
    hashThread.setDirs(first);
    bool hashing = false;
    for (int i = 0; i < 6000 && !hashing; i++) {
        hashing = openHere(big);
        if (!hashing)
            zq_milli_sleep(10);
    }
    ASSERT_TRUE(hashing);

    // A new scan request returns while the file is still being read.
    const std::string other = dir.path() + "/other";
    zq_make_directory(other.c_str());
    LL* second = new LL();
    second->add(new zq_str(other.c_str()));
    hashThread.setDirs(second);
    EXPECT_TRUE(openHere(big));
    EXPECT_FALSE(hashThread.isDone());

    // A stop ends the hash after its current block: nothing was finished.
    hashThread.stop();
    EXPECT_EQ(hashThread.getState(), int(Thread::STOPPED));
    EXPECT_FALSE(openHere(big));
    EXPECT_EQ(clientApp.knownFiles.count(), 0);
    EXPECT_EQ(hashUI.text().find("ERROR"), std::string::npos);
}

TEST_F(HashTest, RecordOnTheSharedListIsRenamedOnlyUnderTheListLock) {
    const std::string bytes = generated(3000, 24);
    put("first.txt", bytes);
    ASSERT_TRUE(scan({shared}));
    FileMeta* record = sharedNamed("first.txt");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(std::rename(sharedPath("first.txt").c_str(), sharedPath("second.txt").c_str()), 0);

    // Other threads read shared records under the list's lock (peers asking
    // for files, the controller's lists) while the rescan renames it.
    std::atomic<bool> reading{true};
    std::atomic<size_t> seen{0};
    std::thread reader([&] {
        while (reading) {
            clientApp.sharedFiles.lock();
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(clientApp.sharedFiles.getList(), &cursor)) {
                FileMeta* one = static_cast<FileMeta*>(value);
                seen += std::string(one->getName()).size() + std::string(one->getPath()).size() +
                        one->fileTime;
            }
            clientApp.sharedFiles.unlock();
        }
    });
    ASSERT_TRUE(scan({shared}));
    reading = false;
    reader.join();
    EXPECT_EQ(sharedNamed("second.txt"), record);
    EXPECT_EQ(std::string(record->getPath()), sharedPath("second.txt"));
    EXPECT_GT(seen.load(), 0u);
}

TEST_F(HashTest, CraftedCollectionIsSharedUnderItsRealHashAndKnownOnce) {
    if (importerList.getImporters()->count() == 0)
        importerList.registerImporters();
    const std::string crafted = craftedCollection();
    put("crafted.col", crafted);
    zq_file_status status;
    ASSERT_TRUE(zq_get_file_status(sharedPath("crafted.col").c_str(), &status));
    const std::string known = dir.path() + "/known.met";

    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(scan({shared}));
        ASSERT_EQ(clientApp.sharedFiles.count(), 1);
        FileMeta* record = static_cast<FileMeta*>(clientApp.sharedFiles.get(0));
        EXPECT_TRUE(record->hash == fileHashOf(crafted));
        EXPECT_EQ(record->getSize(), int(crafted.size()));
        EXPECT_EQ(record->fileTime, uint32_t(status.modified));
        EXPECT_STREQ(record->getSpecialString(ST_TYPE), "Col");
        // The name its own record gives, at every scan, though the lookup by
        // the local name has it hashed again.
        EXPECT_STREQ(record->getName(), "evil.bin");
        EXPECT_EQ(clientApp.knownFiles.count(), 1);
        // The next start: the records come back from known.met.
        ASSERT_TRUE(clientApp.knownFiles.save(known.c_str()));
        clientApp.sharedFiles.clear();
        clientApp.knownFiles.deleteAll();
        ASSERT_TRUE(clientApp.knownFiles.load(known.c_str()));
        EXPECT_EQ(clientApp.knownFiles.count(), 1);
    }
}

TEST_F(HashTest, FileWhoseHashBecomesKnownWhileImportedTakesTheImportersName) {
    if (importerList.getImporters()->count() == 0)
        importerList.registerImporters();
    KnownMeanwhile meanwhile;
    importerList.getImporters()->addFirst(&meanwhile);
    put("local.col", craftedCollection());
    const bool scanned = scan({shared});
    importerList.getImporters()->remove(&meanwhile);
    ASSERT_TRUE(scanned);
    FileMeta* known = meanwhile.added.load();
    ASSERT_NE(known, nullptr);
    // The record known first is the one shared, named as a record made for
    // the file would have been.
    EXPECT_EQ(clientApp.knownFiles.count(), 1);
    ASSERT_EQ(clientApp.sharedFiles.count(), 1);
    EXPECT_EQ(clientApp.sharedFiles.get(0), known);
    EXPECT_STREQ(known->getName(), "evil.bin");
    EXPECT_EQ(std::string(known->getPath()), sharedPath("local.col"));
}

TEST_F(HashTest, ABackslashInALocalNameIsPartOfTheName) {
    const std::string own = generated(1200, 25);
    const std::string beside = generated(1300, 26);
    zq_make_directory((shared + "/x").c_str());
    put("x\\y.txt", own);
    put("x/y.txt", beside);
    ASSERT_TRUE(scan({shared}));
    FileMeta* record = sharedNamed("x\\y.txt");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->hash == fileHashOf(own));
    EXPECT_EQ(record->getSize(), int(own.size()));
    EXPECT_EQ(std::string(record->getPath()), sharedPath("x\\y.txt"));
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);
    // Unchanged at the next scan: found by its own name, not read again.
    hashUI.taken();
    clientApp.sharedFiles.clear();
    ASSERT_TRUE(scan({shared}));
    EXPECT_EQ(hashUI.taken(), (std::vector<std::string>{text(STRINGS_NONE)}));
    EXPECT_EQ(sharedNamed("x\\y.txt"), record);
}
