// Partial files: data files named and created, received ranges written and
// their gaps filled, parts checked against their hashes (good and bad, the
// 9,728,000-byte boundary), part-hash answers, ranges read for uploads, the
// whole-file check and the move into incoming with outside names made safe,
// and failed writes that must not pass holes off as data.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "client/partial/PartialList.h"
#include "tests/client/partial/PartialTestSupport.h"

namespace {

using namespace partialtest;
using recordbytes::Source;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

// Numbers are handed out upwards, and a number whose .part file is already on disk is passed over.
// If the first file is 1.part, then 2.part and 4.part are planted, so the next two files must be
// 3.part and 5.part.
TEST_F(PartialTest, NewDataFilesAreNumberedSkippingNamesThatExist) {
    PartialPtr first = created("a", generated(10, 1));
    // The starting number is read back, not assumed. stoul stops at the dot, so "7.part" gives 7.
    const unsigned n = unsigned(std::stoul(first->getTempFileName()));
    EXPECT_EQ(first->getTempFileName(), std::to_string(n) + ".part");
    EXPECT_TRUE(fileExists(tempPath(std::to_string(n) + ".part")));
    writeFile(tempPath(std::to_string(n + 1) + ".part"), "x");
    writeFile(tempPath(std::to_string(n + 3) + ".part"), "x");
    PartialPtr second = created("b", generated(10, 2));
    PartialPtr third = created("c", generated(10, 3));
    EXPECT_STREQ(second->getTempFileName(), (std::to_string(n + 2) + ".part").c_str());
    EXPECT_STREQ(third->getTempFileName(), (std::to_string(n + 4) + ".part").c_str());
    EXPECT_EQ(gaps(first.get()), "[0,10)");
    // The record's path is the data file's full path in the temp directory. Later tests rely on
    // this to find the data file and, with ".met" added, its description.
    EXPECT_EQ(std::string(first->getFileMeta()->getPath()), tempPath(first->getTempFileName()));
}

// Zero and a negative size both make create return false, so no partial file ever has an empty or
// inverted range to fetch.
TEST_F(PartialTest, ResultsOfNoSizeAreRefused) {
    for (int size : {0, -1}) {
        FileMeta record;
        record.setName("empty");
        record.setSpecialTag(ST_SIZE, &size);
        PartialPtr file(new PartialFile(nullptr));
        EXPECT_FALSE(file->create(&record)) << size;
    }
}

TEST_F(PartialTest, DataFileThatCannotBeCreatedFailsCreate) {
    // No directory along this path exists, so opening the data file fails. create has to report
    // that, or later writes would have nowhere to go.
    preferences.setTempDir((dir.path() + "/no/such/dir").c_str());
    FileMeta record;
    resultRecord(&record, "a", generated(10, 1));
    PartialPtr file(new PartialFile(nullptr));
    EXPECT_FALSE(file->create(&record));
}

// The count is size / partSize + 1, so an exact multiple gets one more, empty part: 9,727,999
// bytes make 1 part, 9,728,000 make 2 and 19,456,000 make 3.
TEST_F(PartialTest, PartCountsAndHashesKnownByTheBoundary) {
    struct Row {
        int size;
        int parts;
        // A file of one part counts as having its part hashes from the start, as there is nothing
        // to ask a source for. From two parts on they are unknown until an answer brings them.
        bool known;
    } rows[] = {{1, 1, true},
                {partSize - 1, 1, true},
                {partSize, 2, false},
                {partSize + 1, 2, false},
                {2 * partSize, 3, false}};
    for (const Row& row : rows) {
        FileMeta record;
        record.setName("f");
        record.setSpecialTag(ST_SIZE, &row.size);
        PartialPtr file(new PartialFile(nullptr));
        ASSERT_TRUE(file->create(&record));
        EXPECT_EQ(file->getNumParts(), row.parts) << row.size;
        EXPECT_EQ(file->partHashesKnown(), row.known) << row.size;
    }
}

// The ranges arrive out of order on purpose: 200 to 300 first, then 0 to 100, then the hole
// between them, then the rest.
TEST_F(PartialTest, WrittenRangesFillGapsAndLandAtTheirOffsets) {
    const std::string data = generated(1000, 7);
    PartialPtr file = created("a.bin", data);
    recordbytes::Source in(payload(200, 300, data.substr(200, 100)));
    // Both start at -1, a value no accepted range has, so a write that leaves them alone can be
    // told from one that reports its range.
    int32_t s = -1, e = -1;
    EXPECT_TRUE(file->write(&in, &s, &e));
    EXPECT_EQ(s, 200);
    EXPECT_EQ(e, 300);
    EXPECT_TRUE(put(file.get(), data, 0, 100));
    EXPECT_EQ(gaps(file.get()), "[100,200)[300,1000)");
    // The counter adds up bytes received, 100 + 100, and does not follow the highest offset
    // written, which is 300.
    EXPECT_EQ(file->getTransferred(), 200u);
    std::string onDisk = readFile(file->getFileMeta()->getPath());
    // The data file is not given its full size in advance. It ends at the highest byte written so
    // far, and bytes 100 to 200 are a hole whose content means nothing until that gap is filled.
    ASSERT_EQ(onDisk.size(), 300u);
    EXPECT_EQ(onDisk.substr(0, 100), data.substr(0, 100));
    EXPECT_EQ(onDisk.substr(200, 100), data.substr(200, 100));
    // put is true while the file still has gaps and false once the last one closes. Here 300 to
    // 1000 is still missing; the next call fills it. The tests below use false to mean that all
    // bytes are in.
    EXPECT_TRUE(put(file.get(), data, 100, 200));
    EXPECT_FALSE(put(file.get(), data, 300, 1000));
    EXPECT_EQ(readFile(file->getFileMeta()->getPath()), data);
}

// A second copy of bytes already received (from another peer, or altered)
// never overwrites them: only the still-missing rest of its range is written.
TEST_F(PartialTest, ReceivedBytesAreNeverOverwrittenByALaterCopy) {
    const std::string data = generated(1000, 7);
    PartialPtr file = created("a.bin", data);
    EXPECT_TRUE(put(file.get(), data, 0, 100));
    const std::string other(1000, 'x');
    {
        // The message covers 50 to 150 while 0 to 100 is already held, so 50 bytes are new. The
        // range handed back is still the whole one from the message, not the part that was
        // written.
        Source in(payload(50, 150, other.substr(50, 100)));
        int32_t s = -1, e = -1;
        EXPECT_TRUE(file->write(&in, &s, &e));
        EXPECT_EQ(s, 50);
        EXPECT_EQ(e, 150);
    }
    EXPECT_EQ(gaps(file.get()), "[150,1000)");
    // 100 bytes from the first copy plus the 50 new ones; counting the overlap as well would give
    // 200.
    EXPECT_EQ(file->getTransferred(), 150u);
    {
        // Wholly received already: nothing is written or counted.
        Source in(payload(20, 80, other.substr(20, 60)));
        int32_t s = -1, e = -1;
        EXPECT_TRUE(file->write(&in, &s, &e));
    }
    EXPECT_EQ(file->getTransferred(), 150u);
    const std::string onDisk = readFile(file->getFileMeta()->getPath());
    ASSERT_EQ(onDisk.size(), 150u);
    // The first 100 bytes must be those of the first sender, and the 'x' bytes begin exactly at
    // offset 100.
    EXPECT_EQ(onDisk.substr(0, 100), data.substr(0, 100));
    EXPECT_EQ(onDisk.substr(100, 50), other.substr(100, 50));
}

// The file is 1000 bytes long, and each row breaks one rule for a range: it must not be empty or
// reversed, must lie within the size, and must come with as many bytes as it claims.
TEST_F(PartialTest, CrazyPacketsWriteNothing) {
    const std::string data = generated(1000, 7);
    PartialPtr file = created("a.bin", data);
    ui.verbose = true;
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"empty range", payload(100, 100, "")},
        {"end before start", payload(100, 50, std::string(50, 'x'))},
        {"start past the size", payload(1001, 1002, "x")},
        {"end past the size", payload(990, 1001, std::string(11, 'x'))},
        {"fewer bytes than the range", payload(0, 100, std::string(99, 'x'))},
    };
    for (const Row& row : rows) {
        ui.clear();
        Source in(row.bytes);
        int32_t s = -1, e = -1;
        // A refused packet still returns true, since the file goes on wanting data. The refusal
        // shows in the message, in the untouched range variables and in the unchanged gap.
        EXPECT_TRUE(file->write(&in, &s, &e)) << row.what;
        EXPECT_EQ(ui.text(), "Crazy packet\n") << row.what;
        EXPECT_EQ(s, -1) << row.what;
        EXPECT_EQ(gaps(file.get()), "[0,1000)") << row.what;
    }
    EXPECT_EQ(file->getTransferred(), 0u);
    // The data file is still empty, so the checks come before any byte goes out, even for the row
    // whose range is valid but whose bytes are one short.
    EXPECT_EQ(readFile(file->getFileMeta()->getPath()), "");
}

TEST_F(PartialTest, FailedWriteKeepsTheRangeMissing) {
    const std::string data = generated(1000, 7);
    PartialPtr file = created("a.bin", data);
    // Makes the next write fail. It is set after the file is created so that nothing done by
    // create can use it up.
    zq_fail_nth(zq_fault_op::write, 1);
    ui.clear();
    EXPECT_TRUE(put(file.get(), data, 0, 100));
    // The numbers are bytes written and bytes wanted: 0 of 100.
    EXPECT_EQ(ui.text(), "Not all written(0,100)");
    // A gap may close only after its bytes are on disk. Were it closed first, the failed range
    // would pass for data and never be fetched again.
    EXPECT_EQ(gaps(file.get()), "[0,1000)");
    EXPECT_EQ(file->getTransferred(), 0u);
    // The next message is written normally.
    EXPECT_TRUE(put(file.get(), data, 0, 100));
    EXPECT_EQ(gaps(file.get()), "[100,1000)");
}

TEST_F(PartialTest, WriteCutByAFullDiskKeepsTheRangeMissing) {
    // More than one write piece (the middle is there already): the second
    // fails, as on a full disk. Each piece goes out in one write.
    const std::string data = generated(200000, 8);
    PartialPtr file = created("big.bin", data);
    EXPECT_TRUE(put(file.get(), data, 50000, 100000));
    // Set after the first put, so that its write is not counted. The message for 0 to 200000 then
    // has two pieces to write, 0 to 50000 and 100000 to 200000, and the second one fails.
    zq_fail_nth(zq_fault_op::write, 2);
    ui.clear();
    EXPECT_TRUE(put(file.get(), data, 0, 200000));
    // 50,000 bytes written of the 150,000 that were still missing.
    EXPECT_EQ(ui.text(), "Not all written(50000,150000)");
    // The first piece did reach the disk, yet its gap stays open too. A message counts as a whole
    // or not at all, so the only cost of the failure is fetching those 50,000 bytes again.
    EXPECT_EQ(gaps(file.get()), "[0,50000)[100000,200000)");
    EXPECT_EQ(file->getTransferred(), 50000u);
}

// A two-part file whose part hashes are known.
class PartsTest : public PartialTest {
protected:
    // The file is 9,733,000 bytes: part 0 is full and part 1 holds 5,000. The part hashes come in
    // through gotPartHashes, as a source's answer would, and the assertion stops a test from
    // running without them.
    void SetUp() override {
        PartialTest::SetUp();
        data = generated(size_t(partSize) + 5000, 11);
        file = created("two.bin", data);
        Source answer(partHashAnswer(partHashesOf(data)));
        file->gotPartHashes(&answer);
        ASSERT_TRUE(file->partHashesKnown());
    }
    void TearDown() override {
        // The file is let go before the base class tears down what it was created with.
        file.reset();
        PartialTest::TearDown();
    }
    std::string data;
    PartialPtr file;
};

TEST_F(PartsTest, GoodPartIsVerifiedAndSharedBadPartIsMissingAgain) {
    // Filling the last gap of part 0 is what triggers its hash check, inside the write itself; no
    // separate call is needed.
    EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
    EXPECT_TRUE(file->isVerified(0));
    // The first verified part makes the file shared. Its record carries the same file hash but an
    // empty path, because there is no finished file to point to yet.
    ASSERT_NE(file->getSharedRecord(), nullptr);
    EXPECT_STREQ(file->getSharedRecord()->getPath(), "");
    EXPECT_TRUE(file->getSharedRecord()->hash == file->getFileMeta()->hash);
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);

    std::string bad = data;
    // One flipped bit at byte 17 of part 1 is enough to change that part's hash.
    bad[size_t(partSize) + 17] ^= 0x40;
    ui.clear();
    // All bytes have now arrived, yet put returns true: the failed check reopened the whole of
    // part 1, so the file has a gap again.
    EXPECT_TRUE(put(file.get(), bad, uint32_t(partSize), uint32_t(data.size())));
    EXPECT_EQ(ui.text(), "Corruption found in two.bin at 1\n");
    EXPECT_FALSE(file->isVerified(1));
    EXPECT_EQ(gaps(file.get()), "[9728000,9733000)");
    // What the part really held comes off: the 5,000 bytes of the short
    // last part, not a full part's size.
    EXPECT_EQ(file->getTransferred(), uint32_t(partSize));
    // Sent again, good this time.
    EXPECT_FALSE(put(file.get(), data, uint32_t(partSize), uint32_t(data.size())));
    EXPECT_TRUE(file->isVerified(1));
    // The second verified part must not put the file in the shared list a second time.
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);
}

TEST_F(PartsTest, PartWithAGapOrWithoutAHashIsNotChecked) {
    // 9,727,999 of the 9,728,000 bytes of part 0 are in. One missing byte keeps the part from
    // being hashed, and without a verified part there is no shared record.
    EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize) - 1));
    EXPECT_FALSE(file->isVerified(0));
    EXPECT_EQ(file->getSharedRecord(), nullptr);
}

// A part is needed when the source has it and this file still misses some of it.
TEST_F(PartsTest, NeededPartsByTheSourcesMap) {
    // This map has three entries for a file of two parts. A map of the wrong length belongs to
    // some other file and is refused as a whole, even though its entry for part 0 is set.
    BoolArray other(3);
    other.set(0, true);
    EXPECT_FALSE(file->hasNeededPart(&other));
    BoolArray map(2);
    EXPECT_FALSE(file->hasNeededPart(&map));
    map.set(0, true);
    EXPECT_TRUE(file->hasNeededPart(&map));
    EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
    // Part 0 is held now, so a source with that part alone has nothing more to offer until it also
    // gets part 1.
    EXPECT_FALSE(file->hasNeededPart(&map));
    map.set(1, true);
    EXPECT_TRUE(file->hasNeededPart(&map));
}

TEST_F(PartsTest, UploadsReadOnlyRangesThatArePresent) {
    char buffer[100];
    EXPECT_EQ(file->readForUpload(buffer, 0, 100), PartialFile::readMissing);
    EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
    EXPECT_EQ(file->readForUpload(buffer, 1000, 1100), PartialFile::readDone);
    EXPECT_EQ(std::string(buffer, 100), data.substr(1000, 100));
    // The first 50 bytes of this range are present and the last 50 are not. A range that is partly
    // there gives no partial read; it counts as missing.
    EXPECT_EQ(file->readForUpload(buffer, partSize - 50, partSize + 50), PartialFile::readMissing);
    EXPECT_EQ(file->readForUpload(buffer, -1, 10), PartialFile::readMissing);
    // An empty range is answered as missing rather than as a successful read of nothing, just as
    // the negative start above is.
    EXPECT_EQ(file->readForUpload(buffer, 100, 100), PartialFile::readMissing);
    // Closed with an upload's handle open: uploads switch to the finished file.
    file->closeFiles();
    EXPECT_EQ(file->getState(), PartialFile::stateClosed);
    // The same range was readable a moment ago. The separate result lets an upload tell a closed
    // file, where it may look for the finished one, from bytes that have not arrived.
    EXPECT_EQ(file->readForUpload(buffer, 1000, 1100), PartialFile::readClosed);
}

TEST_F(PartsTest, CancelDeletesTheFilesAndUnshares) {
    EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
    const std::string path = file->getFileMeta()->getPath();
    // Stands in for a saved description, as none has been written in this test; cancel must remove
    // it together with the data file.
    writeFile(path + ".met", "x");
    file->cancel();
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(path + ".met"));
    EXPECT_EQ(clientApp.sharedFiles.count(), 0);
    char buffer[10];
    // After a cancel the answer is readCorrupted, not readMissing or readClosed: the bytes will
    // not come later, and there is no finished file to turn to.
    EXPECT_EQ(file->readForUpload(buffer, 0, 10), PartialFile::readCorrupted);
}

TEST_F(PartialTest, PartHashAnswersAreTakenOnceAndOnlyWhenTheyMakeTheFileHash) {
    const std::string data = generated(size_t(partSize) + 10, 12);
    PartialPtr file = created("two.bin", data);
    std::vector<MD4Hash> good = partHashesOf(data);
    std::vector<MD4Hash> wrong = good;
    // One changed bit in the second hash means that the set no longer combines to the file hash,
    // although the number of hashes is right.
    wrong[1].bytes[0] ^= 1;
    // One hash for a file of two parts.
    std::vector<MD4Hash> short1(good.begin(), good.begin() + 1);
    for (const auto& refused : {wrong, short1}) {
        Source in(partHashAnswer(refused));
        file->gotPartHashes(&in);
        EXPECT_FALSE(file->partHashesKnown());
        // A refused set leaves nothing behind, so a later good answer starts from an empty list
        // and does not add to a bad one.
        EXPECT_EQ(file->getFileMeta()->partHashCount(), 0);
    }
    // A count beyond the bytes the message holds.
    Source cut(recordbytes::u16(2) + std::string(20, 'x'));
    // The count promises 2 hashes, 32 bytes, but only 20 follow: one whole hash and 4 bytes of the
    // next. The message's own count must not be relied on for reading.
    file->gotPartHashes(&cut);
    EXPECT_FALSE(file->partHashesKnown());

    Source in(partHashAnswer(good));
    file->gotPartHashes(&in);
    EXPECT_TRUE(file->partHashesKnown());
    ASSERT_EQ(file->getFileMeta()->partHashCount(), 2);
    // A second answer is not read at all.
    Source again(partHashAnswer(wrong));
    file->gotPartHashes(&again);
    // The read position is still 0. Once the hashes are known, a later answer cannot replace them,
    // whatever it holds.
    EXPECT_EQ(again.tell(), 0);
    EXPECT_TRUE(*file->getFileMeta()->getPartHash(1) == good[1]);
}

// With exactly 9,728,000 bytes, part 1 runs from 9,728,000 to 9,728,000. Its hash is still part of
// the set that makes up the file hash, and it is the MD4 of no bytes.
TEST_F(PartialTest, ExactPartSizeHasAnEmptySecondPartThatVerifies) {
    const std::string data = generated(size_t(partSize), 13);
    PartialPtr file = created("exact.bin", data);
    ASSERT_EQ(file->getNumParts(), 2);
    std::vector<MD4Hash> parts = partHashesOf(data);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[1] == md4Of(""));
    Source in(partHashAnswer(parts));
    file->gotPartHashes(&in);
    ASSERT_TRUE(file->partHashesKnown());
    EXPECT_FALSE(put(file.get(), data, 0, uint32_t(partSize)));
    EXPECT_TRUE(file->isVerified(0));
    // No message can ever carry bytes for the empty part, so it has to be verified without any of
    // its own. Waiting for a write into it would leave it unverified for good.
    EXPECT_TRUE(file->isVerified(1));
    EXPECT_TRUE(file->complete());
    EXPECT_EQ(readFile(incoming + "/exact.bin"), data);
}

TEST_F(PartialTest, OnePartFileIsCheckedOnlyWhole) {
    const std::string data = generated(size_t(partSize) - 1, 14);
    PartialPtr file = created("one.bin", data);
    EXPECT_FALSE(put(file.get(), data, 0, uint32_t(data.size())));
    // verifyParts finds nothing wrong, but that is no proof of the data: part 0 stays unverified
    // and the file unshared until complete has checked the hash of the whole file.
    EXPECT_TRUE(file->verifyParts());
    EXPECT_FALSE(file->isVerified(0));
    EXPECT_EQ(file->getSharedRecord(), nullptr);
    EXPECT_TRUE(file->complete());
    EXPECT_EQ(readFile(incoming + "/one.bin"), data);
}

TEST_F(PartialTest, CompleteFileMovesIntoIncomingAndIsSharedFromThere) {
    const std::string data = generated(5000, 15);
    PartialPtr file = created("song.mp3", data);
    const std::string path = file->getFileMeta()->getPath();
    // The data file's .met neighbour has to go once the file is complete, or a description would
    // be left in the temp directory with no data file beside it.
    writeFile(path + ".met", "old description");
    EXPECT_FALSE(put(file.get(), data, 0, 5000));
    EXPECT_TRUE(file->complete());
    EXPECT_EQ(file->getState(), PartialFile::stateClosed);
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(path + ".met"));
    EXPECT_EQ(readFile(incoming + "/song.mp3"), data);
    ASSERT_NE(file->getSharedRecord(), nullptr);
    EXPECT_EQ(std::string(file->getSharedRecord()->getPath()), incoming + "/song.mp3");
    zq_file_status status;
    ASSERT_TRUE(zq_get_file_status((incoming + "/song.mp3").c_str(), &status));
    // The shared record takes the modification time of the file where it now lies, cut to 32 bits.
    EXPECT_EQ(file->getSharedRecord()->fileTime, uint32_t(status.modified));
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);
}

// A name comes from other peers and must end up as one plain name inside incoming. Slashes,
// backslashes and the newline each become an underscore; dots may stay, since ".._escape.txt"
// without a separator leads nowhere. The bare ".." has no separator to replace and becomes "_".
TEST_F(PartialTest, NamesFromOutsideStayInIncoming) {
    struct Row {
        const char* name;
        const char* stored;
    } rows[] = {
        {"../escape.txt", ".._escape.txt"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "_"},
        {"a\\b\nc", "a_b_c"},
    };
    // A new seed for each row gives each file different content, so no two rows share a hash.
    uint32_t seed = 20;
    for (const Row& row : rows) {
        const std::string data = generated(100, seed++);
        PartialPtr file = created(row.name, data);
        EXPECT_FALSE(put(file.get(), data, 0, 100));
        EXPECT_TRUE(file->complete()) << row.name;
        EXPECT_EQ(readFile(incoming + "/" + row.stored), data) << row.name;
        // The record keeps its own name.
        EXPECT_STREQ(file->getName(), row.name);
    }
    EXPECT_FALSE(fileExists(dir.path() + "/escape.txt"));
}

TEST_F(PartialTest, LongNameIsCutToFitThePath) {
    const std::string name(400, 'n');
    const std::string data = generated(100, 30);
    PartialPtr file = created(name.c_str(), data);
    EXPECT_FALSE(put(file.get(), data, 0, 100));
    EXPECT_TRUE(file->complete());
    ASSERT_NE(file->getSharedRecord(), nullptr);
    const std::string dest = file->getSharedRecord()->getPath();
    // The limit of 252 bytes holds for the whole path, directory included, so the room left for
    // the name depends on how long the incoming path is.
    EXPECT_LE(dest.size(), 255u - 3u);
    // rfind with position 0 tests for a prefix: the cut takes the end of the name and leaves the
    // directory and the name's start alone.
    EXPECT_EQ(dest.rfind(incoming + "/nnn", 0), 0u);
    EXPECT_EQ(readFile(dest), data);
}

TEST_F(PartialTest, TakenNamesGetTheNextFreeNumber) {
    writeFile(incoming + "/a.txt", "1");
    writeFile(incoming + "/2_a.txt", "2");
    writeFile(temp + "/src", "payload");
    zq_str dest;
    PartialFile::moveFile((temp + "/src").c_str(), "a.txt", incoming.c_str(), &dest);
    EXPECT_EQ(std::string(dest.get()), incoming + "/3_a.txt");
    EXPECT_EQ(readFile(incoming + "/3_a.txt"), "payload");
    EXPECT_EQ(readFile(incoming + "/a.txt"), "1");
    EXPECT_FALSE(fileExists(temp + "/src"));
}

// Looking whether a name is free and then renaming would not do: both threads could see it free,
// and the later rename would replace the earlier file. Taking the name must itself fail if it
// exists. The order of the threads cannot be forced, hence the 100 rounds.
TEST_F(PartialTest, MovesRacingForOneNameNeverReplaceAFile) {
    // Two completions of files with one name at the same moment: each ends
    // under a name of its own, and no file is lost.
    for (int round = 0; round < 100; round++) {
        const std::string target = incoming + "/race" + std::to_string(round);
        writeFile(temp + "/a", "first");
        writeFile(temp + "/b", "second");
        zq_str destA, destB;
        std::thread other([&] {
            PartialFile::moveFile((temp + "/b").c_str(), ("race" + std::to_string(round)).c_str(),
                                  incoming.c_str(), &destB);
        });
        PartialFile::moveFile((temp + "/a").c_str(), ("race" + std::to_string(round)).c_str(),
                              incoming.c_str(), &destA);
        // destB belongs to the other thread until this join, so nothing may read it earlier.
        other.join();
        ASSERT_NE(std::string(destA.get()), std::string(destB.get()));
        EXPECT_EQ(readFile(destA.get()), "first");
        EXPECT_EQ(readFile(destB.get()), "second");
        EXPECT_FALSE(fileExists(temp + "/a"));
        EXPECT_FALSE(fileExists(temp + "/b"));
    }
}

TEST_F(PartialTest, CopyAcrossFileSystemsNeverReplacesAName) {
    // mkdtemp writes the chosen name over the X characters, so this has to be an array that can be
    // changed, not a pointer to a literal.
    char pattern[] = "/dev/shm/partial-move-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    const std::string other = pattern;
    // The same race as above, but a rename cannot cross file systems, so each move has to copy.
    // The copy must claim its target name without replacing a file that the other thread has just
    // made.
    for (int round = 0; round < 20; round++) {
        const std::string name = "far" + std::to_string(round);
        writeFile(other + "/a", "first");
        writeFile(other + "/b", "second");
        zq_str destA, destB;
        std::thread racer([&] {
            PartialFile::moveFile((other + "/b").c_str(), name.c_str(), incoming.c_str(), &destB);
        });
        PartialFile::moveFile((other + "/a").c_str(), name.c_str(), incoming.c_str(), &destA);
        racer.join();
        ASSERT_NE(std::string(destA.get()), std::string(destB.get()));
        EXPECT_EQ(readFile(destA.get()), "first");
        EXPECT_EQ(readFile(destB.get()), "second");
        EXPECT_FALSE(fileExists(other + "/a"));
        EXPECT_FALSE(fileExists(other + "/b"));
    }
    ::rmdir(other.c_str());
}

TEST_F(PartialTest, EveryNameTakenLeavesTheFileWhereItIs) {
    writeFile(incoming + "/b", "0");
    // With the plain name, this takes all 99 names that moveFile tries.
    for (int n = 2; n <= 99; n++)
        writeFile(incoming + "/" + std::to_string(n) + "_b", "0");
    writeFile(temp + "/src", "payload");
    zq_str dest;
    ui.clear();
    PartialFile::moveFile((temp + "/src").c_str(), "b", incoming.c_str(), &dest);
    // When no name is free, dest holds the old path, so the caller still knows where the file is.
    // The message gives the last name tried.
    EXPECT_EQ(std::string(dest.get()), temp + "/src");
    EXPECT_EQ(readFile(temp + "/src"), "payload");
    EXPECT_EQ(readFile(incoming + "/99_b"), "0");
    EXPECT_EQ(ui.text(), temp + "/src could not be moved to " + incoming + "/99_b\n");
}

TEST_F(PartialTest, FailedMoveIsSharedFromTheOldPath) {
    const std::string data = generated(100, 31);
    PartialPtr file = created("x.bin", data);
    const std::string path = file->getFileMeta()->getPath();
    EXPECT_FALSE(put(file.get(), data, 0, 100));
    // Changed after all data has arrived, so that only the move can fail. The directory does not
    // exist.
    preferences.setIncomingDir((dir.path() + "/gone/deeper").c_str());
    ui.clear();
    // The content passed its check, so the file counts as complete even though it could not be
    // moved; it is shared from the temp directory.
    EXPECT_TRUE(file->complete());
    // The message names plain x.bin, not 99_x.bin: a missing directory is not taken for a used
    // name, so the other numbers are not tried.
    EXPECT_EQ(ui.text(), path + " could not be moved to " + dir.path() + "/gone/deeper/x.bin\n");
    ASSERT_NE(file->getSharedRecord(), nullptr);
    EXPECT_EQ(std::string(file->getSharedRecord()->getPath()), path);
    EXPECT_EQ(readFile(path), data);
}

// A file read whole that does not match its hash is not given up: its data
// and description stay in the temp directory whatever the saveCor setting,
// nothing is kept aside or moved, and the parts to fetch again are those
// that fail a part hash of a set that makes up the file hash, or every part
// where there is no such set. Made missing again, they are fetched and the
// file completes.
TEST_F(PartialTest, FileThatFailsItsWholeCheckKeepsItsDataAndFetchesTheDamagedPartsAgain) {
    // none gives the file no part hashes, known gives it the right ones as a source's answer, and
    // foreign puts hashes into the record that do not combine to its file hash.
    enum Hashes { none, known, foreign };
    struct Row {
        const char* name;
        size_t size;
        Hashes hashes;
        // Damaged after the last byte is in (on disk, as by a failing
        // disk), else in the bytes received.
        bool onDisk;
        uint32_t flipAt;
        int saveCor;
        // The parts that complete must name. nohash.bin is damaged in part 1 only, yet both parts
        // are listed, since nothing tells which one is bad.
        std::vector<int> damaged;
    } rows[] = {
        {"one.bin", 3000, none, false, 5, 1, {0}},
        {"nohash.bin", size_t(partSize) + 3000, none, false, uint32_t(partSize) + 7, 0, {0, 1}},
        {"known.bin", size_t(partSize) + 3000, known, true, uint32_t(partSize) + 7, 1, {1}},
        // Part hashes of the data under another file hash (a description
        // whose hashes are not those of its file): no part can be trusted.
        {"foreign.bin", size_t(partSize) + 3000, foreign, false, 0, 0, {0, 1}},
    };
    uint32_t seed = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        preferences.saveCor = row.saveCor;
        const std::string data = generated(row.size, seed++);
        std::string bad = data;
        // The foreign row keeps its data intact; its mismatch comes from the file hash put into
        // the record below.
        if (row.hashes != foreign)
            bad[row.flipAt] = char(bad[row.flipAt] ^ 1);
        FileMeta record;
        resultRecord(&record, row.name, data);
        if (row.hashes == foreign) {
            for (const MD4Hash& part : partHashesOf(data))
                record.addPartHash(part);
            record.hash = fileHashOf(generated(row.size, 999));
        }
        PartialPtr file(new PartialFile(nullptr));
        ASSERT_TRUE(file->create(&record));
        if (row.hashes == known) {
            Source answer(partHashAnswer(partHashesOf(data)));
            file->gotPartHashes(&answer);
        }
        const std::string path = file->getFileMeta()->getPath();
        EXPECT_FALSE(put(file.get(), row.onDisk ? data : bad, 0, uint32_t(row.size)));
        // With known part hashes, bad bytes would be caught as they arrive and the part reopened.
        // To reach the whole-file check with a damaged part, good bytes are received first and the
        // file on disk is changed afterwards.
        if (row.onDisk) {
            writeFile(path, bad);
        }
        // Writes the .met file, so that the check below can show that a failed complete leaves it
        // in place.
        ASSERT_TRUE(file->saveDescription(nullptr));
        const uint32_t transferred = file->getTransferred();
        ui.clear();
        std::vector<int> damaged;
        EXPECT_FALSE(file->complete(&damaged));
        EXPECT_EQ(ui.text(), std::string("Corrupted Download: ") + row.name + "\n");
        EXPECT_EQ(damaged, row.damaged);
        EXPECT_EQ(readFile(path), bad);
        EXPECT_TRUE(fileExists(path + ".met"));
        EXPECT_FALSE(fileExists(temp + "/" + row.name));
        EXPECT_FALSE(fileExists(incoming + "/" + row.name));
        // Uploads read nothing of it until the damaged parts are missing.
        char byte;
        // All bytes are in and there is no gap, so the file's state alone has to keep the damaged
        // data from being sent out.
        EXPECT_EQ(file->readForUpload(&byte, 0, 1), PartialFile::readCorrupted);

        std::vector<int> lost;
        // Reopens the listed parts, reports which of them were lost and sets the state back to
        // open, so that writes and uploads work again.
        ASSERT_TRUE(file->missingAgain(damaged, &lost));
        EXPECT_EQ(lost, row.damaged);
        EXPECT_EQ(file->getState(), PartialFile::stateOpen);
        std::string expectedGaps;
        uint32_t held = 0;
        for (int part : row.damaged) {
            int32_t start, end;
            file->partRange(part, &start, &end);
            expectedGaps += "[" + std::to_string(start) + "," + std::to_string(end) + ")";
            // For known.bin, part 1 runs from 9,728,000 to 9,731,000, so 3,000 bytes come off the
            // count and 9,728,000 remain.
            held += uint32_t(end - start);
            EXPECT_FALSE(file->isVerified(part));
        }
        // Neighbouring parts make one gap.
        if (row.damaged.size() == 2)
            expectedGaps = "[0," + std::to_string(row.size) + ")";
        EXPECT_EQ(gaps(file.get()), expectedGaps);
        EXPECT_EQ(file->getTransferred(), transferred - held);
        if (row.hashes == known) {
            // The undamaged part keeps its verified mark and is not fetched again.
            EXPECT_TRUE(file->isVerified(0));
        }

        // The right bytes of what is missing, and the file completes.
        for (int part : row.damaged) {
            int32_t start, end;
            file->partRange(part, &start, &end);
            // The result is not checked, because it differs: with two parts to refill, put is true
            // after the first and false after the second.
            put(file.get(), data, uint32_t(start), uint32_t(end));
        }
        EXPECT_EQ(gaps(file.get()), "");
        if (row.hashes == foreign) {
            // Never right under that hash: found damaged again.
            EXPECT_FALSE(file->complete(&damaged));
            // Even the second failure deletes nothing. The row ends here, since no data in this
            // test can match that file hash.
            EXPECT_EQ(readFile(path), data);
            continue;
        }
        EXPECT_TRUE(file->complete());
        EXPECT_EQ(readFile(incoming + "/" + row.name), data);
        EXPECT_FALSE(fileExists(path + ".met"));
    }
}

// The rows show when ".bad" is added: a name that ends in .met, or that has the form of a
// temporary save file of a description. With .met in the middle, as in movie.met.avi, the name is
// harmless and stays as it is.
TEST_F(PartialTest, FileMovedIntoTheTempDirectoryNeverTakesANameItReads) {
    // The name comes from a search result: a file kept in the temp directory
    // under it must not be read back as a description at the next start,
    // nor be swept as what an interrupted save left.
    struct Row {
        const char* name;
        const char* kept;
    } rows[] = {
        {"evil.met", "evil.met.bad"},
        {"3.part.met.tmp12.0", "3.part.met.tmp12.0.bad"},
        {"known.met.tmp1.2", "known.met.tmp1.2.bad"},
        {"movie.met.avi", "movie.met.avi"},
    };
    uint32_t seed = 60;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bad = generated(500, seed++);
        // A description's first byte, as a hostile source would send it.
        bad[0] = char(0xE0);
        writeFile(temp + "/src", bad);
        zq_str dest;
        // The target here is the temp directory itself, the place that PartialList reads at start.
        PartialFile::moveFile((temp + "/src").c_str(), row.name, temp.c_str(), &dest);
        EXPECT_EQ(std::string(dest.get()), temp + "/" + row.kept);
        EXPECT_EQ(readFile(temp + "/" + row.kept), bad);
        PartialList list;
        // Loading must neither take the kept file for a download nor remove it as a leftover, so
        // its content is compared once more afterwards.
        ASSERT_TRUE(list.load(temp.c_str()));
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(readFile(temp + "/" + row.kept), bad);
        ::unlink((temp + "/" + row.kept).c_str());
    }
}

TEST_F(PartialTest, UnreadableDataFileIsNotCompleteAndNotDeleted) {
    preferences.saveCor = 0;
    const std::string data = generated(300, 50);
    FileMeta record;
    resultRecord(&record, "gone.bin", data);
    // A zero hash must not pass for the hash of a file that could not be read.
    record.hash = MD4Hash();
    PartialPtr file(new PartialFile(nullptr));
    ASSERT_TRUE(file->create(&record));
    const std::string path = file->getFileMeta()->getPath();
    EXPECT_FALSE(put(file.get(), data, 0, 300));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const bool readable = ::access(path.c_str(), R_OK) == 0;  // root reads anything
    if (!readable) {
        EXPECT_FALSE(file->complete());
        // A file that cannot be read is treated like one with a wrong hash: it is marked
        // corrupted, but it stays on disk and is not moved.
        EXPECT_EQ(file->getState(), PartialFile::stateCorrupted);
        EXPECT_TRUE(fileExists(path));
        EXPECT_FALSE(fileExists(incoming + "/gone.bin"));
    }
    ::chmod(path.c_str(), 0644);
    ::unlink(path.c_str());
    // Hashing a file that is not there fails the same way.
    PartialPtr other(new PartialFile(nullptr));
    ASSERT_TRUE(other->create(&record));
    EXPECT_FALSE(put(other.get(), data, 0, 300));
    ::unlink(other->getFileMeta()->getPath());
    EXPECT_FALSE(other->complete());
    EXPECT_FALSE(fileExists(incoming + "/gone.bin"));
}

TEST_F(PartialTest, MoveAcrossFileSystemsCopiesAndDeletesTheSource) {
    // /dev/shm is a memory file system on Linux, apart from the test's own.
    char pattern[] = "/dev/shm/partial-move-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    const std::string other = pattern;
    const std::string source = other + "/src";
    // 200,000 bytes take more than one write to copy, so the comparison also covers how the pieces
    // are joined.
    const std::string data = generated(200000, 90);
    writeFile(source, data);
    zq_str dest;
    PartialFile::moveFile(source.c_str(), "far.bin", incoming.c_str(), &dest);
    EXPECT_EQ(std::string(dest.get()), incoming + "/far.bin");
    EXPECT_EQ(readFile(incoming + "/far.bin"), data);
    // The source may go only after the copy is whole; the next test covers a copy that breaks off.
    EXPECT_FALSE(fileExists(source));
    ::rmdir(other.c_str());
}

TEST_F(PartialTest, CopyThatFailsKeepsTheSource) {
    char pattern[] = "/dev/shm/partial-move-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    const std::string other = pattern;
    const std::string source = other + "/src";
    const std::string data = generated(200000, 91);
    writeFile(source, data);
    // The second write of the copy fails, as on a full disk.
    zq_fail_nth(zq_fault_op::write, 2);
    zq_str dest;
    ui.clear();
    PartialFile::moveFile(source.c_str(), "far.bin", incoming.c_str(), &dest);
    zq_clear_faults();
    EXPECT_EQ(std::string(dest.get()), source);
    EXPECT_EQ(readFile(source), data);
    // The half-written target has to be removed. Left in incoming, it would look like a finished
    // file and occupy the name.
    EXPECT_FALSE(fileExists(incoming + "/far.bin"));
    EXPECT_EQ(ui.text(), source + " could not be moved to " + incoming + "/far.bin\n");
    ::unlink(source.c_str());
    ::rmdir(other.c_str());
}

TEST_F(PartialTest, CompletedFileStaysSharedAfterItsDownloadIsGone) {
    const std::string data = generated(size_t(partSize) + 10, 92);
    // A record of that hash is known already (an earlier run shared the
    // partial file): that one is shared again, not a second record of it.
    FileMeta* known = new FileMeta();
    resultRecord(known, "kept.bin", data);
    // From here on the test does not delete the record; the known list holds it.
    clientApp.knownFiles.add(known);
    PartialPtr file = created("kept.bin", data);
    Source answer(partHashAnswer(partHashesOf(data)));
    file->gotPartHashes(&answer);
    EXPECT_FALSE(put(file.get(), data, 0, uint32_t(data.size())));
    // The parts were verified while the data came in, so the file is shared before complete runs.
    // Completing it must go on with the same record.
    ASSERT_NE(file->getSharedRecord(), nullptr);
    EXPECT_TRUE(file->complete());
    FileMeta* shared = file->getSharedRecord();
    // Drops the test's hold on the partial file. The shared list and the pointer kept above must
    // stay valid without it.
    file.reset();
    ASSERT_EQ(clientApp.sharedFiles.count(), 1);
    EXPECT_EQ(clientApp.sharedFiles.get(0), shared);
    EXPECT_EQ(shared, known);
    EXPECT_EQ(clientApp.knownFiles.count(), 1);
    // The known record, which began without the finished file's path, now points to it in
    // incoming.
    EXPECT_EQ(std::string(shared->getPath()), incoming + "/kept.bin");
}

TEST_F(PartialTest, CancelledFileFreesTheRecordTheKnownListDidNotTake) {
    const std::string data = generated(size_t(partSize) + 10, 93);
    FileMeta* known = new FileMeta();
    resultRecord(known, "gone.bin", data);
    // Known as a file elsewhere, so the partial file shares a copy of its
    // own, which the known list does not take.
    known->setPath((dir.path() + "/elsewhere/gone.bin").c_str());
    clientApp.knownFiles.add(known);
    PartialPtr file = created("gone.bin", data);
    Source answer(partHashAnswer(partHashesOf(data)));
    file->gotPartHashes(&answer);
    // Verifying part 0 is enough to share the file, so cancel has a shared record to take back.
    EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
    ASSERT_NE(file->getSharedRecord(), nullptr);
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);
    file->cancel();
    file.reset();
    EXPECT_EQ(clientApp.sharedFiles.count(), 0);
    // The record for the file elsewhere stays known: cancelling removes the partial file's own
    // copy and nothing else.
    EXPECT_EQ(clientApp.knownFiles.count(), 1);
}

}  // namespace
