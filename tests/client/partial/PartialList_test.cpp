// Description files: written to exact bytes, read back after a restart into
// a partial file that goes on where it stopped, the directory rules for
// which files are read, damaged files refused with a line while the data
// file and the description stay on disk, and failed saves that keep the
// previous description.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/partial/PartialList.h"
#include "framework/MetaTagInt.h"
#include "framework/MetaTagString.h"
#include "tests/client/partial/PartialTestSupport.h"

namespace {

using namespace partialtest;
using namespace recordbytes;
using testsupport::fileExists;
using testsupport::hex;
using testsupport::readFile;
using testsupport::writeFile;

// The tests share the state set up by the fixture: the temp directory, the captured ui text and
// clientApp with its partial, shared and known lists. A typical run creates a download, puts byte
// ranges into it, adds its record to clientApp.partialList and saves that list to the temp
// directory. A separate PartialList then reads the directory as the next start would, and a new
// PartialFile loads the record. Saving empties the list, so a test that saves twice has to add the
// download again.
class PartialListTest : public PartialTest {
protected:
    // The only record the list read, taken out of it.
    FileMeta* onlyRecord(PartialList* list) {
        // The count is only expected, not asserted, because a function that returns a value cannot
        // use ASSERT_. Clearing the list lets go of the record without deleting it, so the caller
        // owns the pointer and most callers put it in a unique_ptr at once.
        EXPECT_EQ(list->count(), 1);
        FileMeta* record = static_cast<FileMeta*>(list->get(0));
        list->clear();
        return record;
    }

    // The end of a run for file: its description saved, its data file
    // closed, and the file gone from the shared and known lists.
    void saveAndForget(PartialPtr file) {
        // The order matters: the record is built while the file is still live, and the data file
        // is closed before the object goes. The handle comes in by value, so a caller must read
        // the temp file name before moving the file in. Emptying both client lists keeps the next
        // load from meeting the same file as one the client already has.
        file->addToPartialList(nullptr);
        clientApp.partialList.save(temp.c_str());
        file->closeFiles();
        file.reset();
        clientApp.sharedFiles.clear();
        clientApp.knownFiles.deleteAll();
    }

    // The next run: the one description in the temp directory read back
    // into a new partial file, which loads as an active download.
    void resume(PartialPtr& resumed) {
        // The result goes out through a reference because ASSERT_ works only in a void function. A
        // fatal failure leaves just this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. The record is deleted on return while resumed lives on, so load
        // has to keep its own copy of whatever it needs.
        PartialList list;
        ASSERT_TRUE(list.load(temp.c_str()));
        std::unique_ptr<FileMeta> record(onlyRecord(&list));
        resumed.reset(new PartialFile(nullptr));
        ASSERT_EQ(resumed->load(record.get()), PartialFile::loadActive);
    }

    // The length is given explicitly because a hash may contain zero bytes, which would end a
    // string built from the pointer alone.
    std::string hashBytes(const MD4Hash& h) {
        return std::string(reinterpret_cast<const char*>(h.bytes), 16);
    }

    // The description a one-part download of 1000 bytes has after [0, 100)
    // and [200, 300) arrived.
    std::string expectedDescription(const std::string& tempName, const MD4Hash& hash) {
        // Ten tags follow the zero part count: six special ones and two for each of the missing
        // ranges [100, 200) and [300, 1000). Byte 0x09 and the index name a range's start, 0x0A
        // and the index its end. The literals are split because a hex escape takes all hex digits
        // after it: "\x090" would be the single byte 0x90.
        return "\xE0" + u32(0) + hashBytes(hash) + u16(0) + u32(10) + specialStr(ST_NAME, "a.bin") +
               specialInt(ST_SIZE, 1000) + specialInt(ST_PART_TRANS, 200) +
               specialStr(ST_TEMP_FILE_NAME, tempName) + specialInt(ST_PRIORITY, 1) +
               specialInt(ST_STATE, 0) +
               intTag(
                   "\x09"
                   "0",
                   100) +
               intTag(
                   "\x0A"
                   "0",
                   200) +
               intTag(
                   "\x09"
                   "1",
                   300) +
               intTag(
                   "\x0A"
                   "1",
                   1000);
    }
};

// The later range is put first, so the gap tags must come out ordered by offset and not by
// arrival. The files are compared as hex to make a mismatch readable.
TEST_F(PartialListTest, DescriptionFileToExactBytes) {
    const std::string data = generated(1000, 60);
    PartialPtr file = created("a.bin", data);
    EXPECT_TRUE(put(file.get(), data, 200, 300));
    EXPECT_TRUE(put(file.get(), data, 0, 100));
    file->addToPartialList(nullptr);
    EXPECT_EQ(clientApp.partialList.count(), 1);
    EXPECT_TRUE(clientApp.partialList.save(temp.c_str()));
    EXPECT_EQ(clientApp.partialList.count(), 0);
    const std::string name = file->getTempFileName();
    EXPECT_EQ(hex(readFile(tempPath(name + ".met"))),
              hex(expectedDescription(name, file->getFileMeta()->hash)));
}

TEST_F(PartialListTest, ResumedDownloadGoesOnWhereItStopped) {
    // With a part size of 9728000 this gives 9731000 bytes in two parts, the second only 3000
    // bytes long.
    const std::string data = generated(size_t(partSize) + 3000, 61);
    std::string name;
    {
        PartialPtr file = created("movie.avi", data);
        Source answer(partHashAnswer(partHashesOf(data)));
        // The part hashes have to be there before the data, so that part 0 can be checked by
        // itself when it is full.
        file->gotPartHashes(&answer);
        EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
        // Only the middle third of part 1 arrives, which leaves a gap on each side of it:
        // [9728000, 9729000) and [9730000, 9731000).
        EXPECT_TRUE(put(file.get(), data, uint32_t(partSize) + 1000, uint32_t(partSize) + 2000));
        name = file->getTempFileName();
        saveAndForget(std::move(file));
    }

    // The next run.
    PartialPtr resumed;
    ASSERT_NO_FATAL_FAILURE(resume(resumed));
    EXPECT_STREQ(resumed->getTempFileName(), name.c_str());
    EXPECT_EQ(gaps(resumed.get()), "[9728000,9729000)[9730000,9731000)");
    EXPECT_EQ(resumed->getTransferred(), uint32_t(partSize) + 1000u);
    // Stored part hashes are used, but count as known only for one part.
    EXPECT_FALSE(resumed->partHashesKnown());
    EXPECT_EQ(resumed->getFileMeta()->partHashCount(), 2);
    // The state tags are gone from the kept record.
    EXPECT_EQ(resumed->getFileMeta()->findSpecialTag(ST_PART_TRANS), nullptr);
    EXPECT_EQ(resumed->getFileMeta()->findSpecialTag(ST_TEMP_FILE_NAME), nullptr);
    EXPECT_EQ(resumed->getFileMeta()->findSpecialTag(ST_STATE), nullptr);
    // The description held four gap tags for the two gaps, so a count of two shows that those are
    // gone from the kept record as well. Left in, they would be saved again beside the new ones.
    EXPECT_EQ(resumed->getFileMeta()->getTags()->count(), 2);
    // Parts are checked again after a restart.
    EXPECT_TRUE(resumed->verifyParts());
    EXPECT_TRUE(resumed->isVerified(0));
    EXPECT_TRUE(put(resumed.get(), data, uint32_t(partSize), uint32_t(partSize) + 1000));
    // The put that fills the last gap returns false, unlike the ones before it. The download then
    // has every byte and part 1 counts as verified.
    EXPECT_FALSE(put(resumed.get(), data, uint32_t(partSize) + 2000, uint32_t(data.size())));
    EXPECT_TRUE(resumed->isVerified(1));
    EXPECT_TRUE(resumed->complete());
    EXPECT_EQ(readFile(incoming + "/movie.avi"), data);
    // Completing the download also removes its description; otherwise the next start would find a
    // description without its data file.
    EXPECT_FALSE(fileExists(tempPath(name + ".met")));
}

// A download with 600 missing ranges has more than 1,200 tags in its
// description; the next run reads every range back.
TEST_F(PartialListTest, ManyMissingRangesAreReadBackAfterARestart) {
    // The file has 1201 bytes and the 600 odd offsets 1, 3, ... 1199 are received. The even
    // offsets 0, 2, ... 1200 stay missing, which makes 601 gaps of one byte and 1202 gap tags.
    constexpr int kRanges = 600;
    const std::string data = generated(2 * kRanges + 1, 62);
    std::string before;
    {
        PartialPtr file = created("holes.bin", data);
        for (uint32_t i = 0; i < kRanges; i++)
            EXPECT_TRUE(put(file.get(), data, 2 * i + 1, 2 * i + 2));
        before = gaps(file.get());
        saveAndForget(std::move(file));
    }

    PartialPtr resumed;
    ASSERT_NO_FATAL_FAILURE(resume(resumed));
    EXPECT_EQ(gaps(resumed.get()), before);
    // This guards the test itself: if the puts had merged or lost gaps, before and after could
    // still agree while testing far fewer ranges.
    EXPECT_EQ(std::count(before.begin(), before.end(), '['), kRanges + 1);
}

TEST_F(PartialListTest, PausedStateAndMissingDataFile) {
    const std::string data = generated(500, 62);
    PartialPtr file = created("p.bin", data);
    file->addToPartialList(nullptr);
    FileMeta* record = static_cast<FileMeta*>(clientApp.partialList.get(0));
    int paused = 1;
    // The state is changed in the record already waiting in the list, not in the download, so the
    // saved description says paused whatever the file object thinks.
    record->setSpecialTag(ST_STATE, &paused);
    clientApp.partialList.save(temp.c_str());
    // The path has to be copied before the reset, since it belongs to the file's record.
    const std::string path = file->getFileMeta()->getPath();
    file.reset();

    PartialList list;
    list.load(temp.c_str());
    // The second load below needs a record of its own with all state tags still in it, so the copy
    // is made before the list is emptied and before the first load.
    std::unique_ptr<FileMeta> copy(new FileMeta(static_cast<FileMeta*>(list.get(0))));
    std::unique_ptr<FileMeta> loaded(onlyRecord(&list));
    PartialPtr resumed(new PartialFile(nullptr));
    EXPECT_EQ(resumed->load(loaded.get()), PartialFile::loadPaused);

    ::unlink(path.c_str());
    // Clearing the text here makes the comparison below see only what the failed load prints.
    ui.clear();
    PartialPtr gone(new PartialFile(nullptr));
    EXPECT_EQ(gone->load(copy.get()), PartialFile::loadFailed);
    EXPECT_EQ(ui.text(), path + " not found.\n");
}

// Start and end tags are paired by index and not by position: index 1 has its end tag ahead of its
// start tag and still gives [30, 40). Index 2 has a start and no end, so it adds no range and its
// tag is dropped from the kept record.
TEST_F(PartialListTest, LoneGapTagEndsTheRangesAndIsRemoved) {
    const std::string data = generated(900, 63);
    PartialPtr file = created("g.bin", data);
    // The record is a local object, so load must neither delete it nor take it over.
    FileMeta record;
    record.copy(file->getFileMeta());
    record.setSpecialTag(ST_TEMP_FILE_NAME, file->getTempFileName());
    const int values[] = {10, 20, 30, 40, 50};
    record.addTag(
        new MetaTagInt("\x09"
                       "0",
                       &values[0]));
    record.addTag(
        new MetaTagInt("\x0A"
                       "0",
                       &values[1]));
    record.addTag(
        new MetaTagInt("\x0A"
                       "1",
                       &values[3]));
    record.addTag(
        new MetaTagInt("\x09"
                       "1",
                       &values[2]));
    record.addTag(
        new MetaTagInt("\x09"
                       "2",
                       &values[4]));
    record.addTag(
        new MetaTagInt("\x09"
                       "02",
                       &values[4]));
    // The first object is closed before another one opens the same data file.
    file.reset();
    PartialPtr resumed(new PartialFile(nullptr));
    ASSERT_EQ(resumed->load(&record), PartialFile::loadActive);
    EXPECT_EQ(gaps(resumed.get()), "[10,20)[30,40)");
    EXPECT_EQ(resumed->getFileMeta()->findTag("\x09"
                                              "2"),
              nullptr);
    // A name that is not the decimal index stays an ordinary tag.
    EXPECT_NE(resumed->getFileMeta()->findTag("\x09"
                                              "02"),
              nullptr);
}

TEST_F(PartialListTest, OnlyDescriptionFilesAreRead) {
    const std::string data = generated(400, 64);
    PartialPtr file = created("d.bin", data);
    file->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    const std::string good = readFile(tempPath(std::string(file->getTempFileName()) + ".met"));
    // Another download's description under another name.
    PartialPtr other = created("e.bin", generated(400, 65));
    other->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    const std::string otherMet = tempPath(std::string(other->getTempFileName()) + ".met");
    const std::string otherGood = readFile(otherMet);
    // The description is moved to another name, not doubled. With both in place the second would
    // be set aside with a line, and the silence expected below would fail.
    ASSERT_EQ(unlink(otherMet.c_str()), 0);
    // Here the suffix has nothing in front of it. This file and y.MET hold a valid description of
    // d.bin, so if either were read it would be reported as a download already present.
    writeFile(tempPath(".met"), good);
    // This one is read although its name has nothing to do with the temp file name inside it: the
    // suffix and the first byte decide, not the stem.
    writeFile(tempPath("x.met"), otherGood);
    writeFile(tempPath("y.MET"), good);
    // All bytes but the first are those of a good description, so it is the first byte alone that
    // rules the file out.
    writeFile(tempPath("3.part.met"), "\x0E" + good.substr(1));
    writeFile(tempPath("empty.part.met"), "");
    ui.clear();
    PartialList list;
    ASSERT_TRUE(list.load(temp.c_str()));
    // Its own description and x.met; the rest skipped without a word.
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(ui.text(), "");
}

// A directory that cannot be listed makes load return false. A single bad description does not:
// load still returns true and goes on with the others, as the damaged-file tests show.
TEST_F(PartialListTest, UnlistableTempDirectory) {
    PartialList list;
    const std::string missing = dir.path() + "/missing";
    EXPECT_FALSE(list.load(missing.c_str()));
    EXPECT_EQ(ui.text(), "Couldn't load partials: " + missing + "\n");
    EXPECT_EQ(list.count(), 0);
}

TEST_F(PartialListTest, SavingTwoDownloadsWritesTwoFilesAndEmptiesTheList) {
    PartialPtr a = created("a", generated(100, 65));
    PartialPtr b = created("b", generated(100, 66));
    a->addToPartialList(nullptr);
    b->addToPartialList(nullptr);
    EXPECT_TRUE(clientApp.partialList.save(temp.c_str()));
    EXPECT_EQ(clientApp.partialList.count(), 0);
    EXPECT_TRUE(fileExists(tempPath(std::string(a->getTempFileName()) + ".met")));
    EXPECT_TRUE(fileExists(tempPath(std::string(b->getTempFileName()) + ".met")));
}

// Each step of replacing the file is made to fail in turn: the write, the fsync and the rename. In
// all three cases the description on disk must keep its exact old bytes.
TEST_F(PartialListTest, FailedSaveKeepsThePreviousDescription) {
    const std::string data = generated(1000, 67);
    PartialPtr file = created("a.bin", data);
    file->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    const std::string path = tempPath(std::string(file->getTempFileName()) + ".met");
    const std::string before = readFile(path);
    // The download has to change after the first save; otherwise the new description would equal
    // the old one and a replaced file could not be told from a kept one.
    EXPECT_TRUE(put(file.get(), data, 0, 500));
    for (zq_fault_op op : {zq_fault_op::write, zq_fault_op::fsync, zq_fault_op::rename}) {
        // The record is added again in each round because save empties the list even when writing
        // a record fails.
        file->addToPartialList(nullptr);
        zq_fail_nth(op, 1);
        ui.clear();
        // The list's save returns true although the record was not written; the failure shows only
        // in the ui line. The download's own saveDescription below does return false.
        EXPECT_TRUE(clientApp.partialList.save(temp.c_str()));
        // The fault is switched off before the checks, so that it cannot reach any later file
        // operation of the test.
        zq_clear_faults();
        EXPECT_EQ(ui.text(), "ERROR: partial info not saved: " + path);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(clientApp.partialList.count(), 0);
    }
    // The download's own save (the periodic one) says it the same way.
    for (zq_fault_op op : {zq_fault_op::write, zq_fault_op::fsync, zq_fault_op::rename}) {
        zq_fail_nth(op, 1);
        ui.clear();
        EXPECT_FALSE(file->saveDescription(nullptr));
        zq_clear_faults();
        EXPECT_EQ(ui.text(), "ERROR: partial info not saved: " + path);
        EXPECT_EQ(readFile(path), before);
    }
    // With no fault set, the same download now saves and the bytes do change. This shows that the
    // equal bytes above came from the failures and not from an unchanged description.
    file->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    EXPECT_NE(readFile(path), before);
}

TEST_F(PartialListTest, UnwritableDirectoryGoesOnWithTheNextRecord) {
    PartialPtr a = created("a", generated(100, 68));
    // Adding the same download twice puts two records in the list. Two error lines then prove that
    // save went on after the first failure. The lines carry no newline, so they simply follow each
    // other.
    a->addToPartialList(nullptr);
    a->addToPartialList(nullptr);
    ui.clear();
    const std::string missing = dir.path() + "/missing";
    EXPECT_TRUE(clientApp.partialList.save(missing.c_str()));
    const std::string line =
        "ERROR: partial info not saved: " + missing + "/" + a->getTempFileName() + ".met";
    EXPECT_EQ(ui.text(), line + line);
    EXPECT_EQ(clientApp.partialList.count(), 0);
}

// Damaged description files: each is refused with a line, and neither the
// data file nor the description is touched.
class DamagedTest : public PartialListTest {
protected:
    void SetUp() override {
        // Leaves a data file of a real download with [0, 100) received and no open object on it.
        // The name and hash are copied before the reset, and the contents are read after it, when
        // the file is closed.
        PartialListTest::SetUp();
        data = generated(1000, 70);
        PartialPtr file = created("a.bin", data);
        EXPECT_TRUE(put(file.get(), data, 0, 100));
        name = file->getTempFileName();
        hash = file->getFileMeta()->hash;
        dataPath = tempPath(name);
        descPath = dataPath + ".met";
        file.reset();
        dataBefore = readFile(dataPath);
    }

    // Writes bytes as the description, loads the directory and, when a record
    // came out of it, the partial file: whether the download would resume.
    bool resumes(const std::string& bytes) {
        // A description can be refused at two stages: the list may not take the record, or
        // PartialFile::load may fail on it. Both give false. The directory load itself must
        // succeed either way, and the two byte comparisons at the end run for every caller,
        // whether the download resumed or not.
        writeFile(descPath, bytes);
        ui.clear();
        PartialList list;
        EXPECT_TRUE(list.load(temp.c_str()));
        bool ok = false;
        // Without this check onlyRecord would report a failure for each description that the list
        // rightly refused.
        if (list.count() == 1) {
            std::unique_ptr<FileMeta> record(onlyRecord(&list));
            PartialPtr resumed(new PartialFile(nullptr));
            ok = resumed->load(record.get()) != PartialFile::loadFailed;
        }
        EXPECT_EQ(readFile(dataPath), dataBefore);
        EXPECT_EQ(readFile(descPath), bytes);
        return ok;
    }

    // The description with its tags replaced.
    std::string with(uint32_t tagCount, const std::string& tags, unsigned partCount = 0,
                     const std::string& parts = "") {
        // The counts are written as given and not worked out from the tags, so a test can make
        // them lie. With no parts, the fields start at offset 0 (first byte), 1 (four zero bytes),
        // 5 (hash), 21 (part count), 23 (tag count) and 27 (first tag).
        return "\xE0" + u32(0) + std::string(reinterpret_cast<const char*>(hash.bytes), 16) +
               u16(partCount) + parts + u32(tagCount) + tags;
    }
    std::string baseTags(int size = 1000) {
        // These are three tags, so a caller passes 3 plus the number it appends as the tag count.
        return specialStr(ST_NAME, "a.bin") + specialInt(ST_SIZE, size) +
               specialStr(ST_TEMP_FILE_NAME, name);
    }

    std::string refusedLine() { return "Damaged description " + descPath + " not loaded.\n"; }
    // Only the end is compared because other messages may come before the refusal. The size check
    // comes first, as the unsigned subtraction would otherwise wrap for a text shorter than the
    // tail.
    static bool endsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::string data, name, dataPath, descPath, dataBefore;
    MD4Hash hash;
};

TEST_F(DamagedTest, GoodDescriptionResumes) {
    // This is the undamaged case that the other tests start from: three base tags plus one gap
    // [100, 1000), which matches the data file. It shows that their refusals come from the damage
    // and not from how the bytes are built.
    EXPECT_TRUE(resumes(with(5, baseTags() +
                                    intTag("\x09"
                                           "0",
                                           100) +
                                    intTag("\x0A"
                                           "0",
                                           1000))));
    EXPECT_EQ(ui.text(), "");
}

TEST_F(DamagedTest, CutDescriptionsAreRefused) {
    const std::string good = with(5, baseTags() +
                                         intTag("\x09"
                                                "0",
                                                100) +
                                         intTag("\x0A"
                                                "0",
                                                1000));
    // The cuts fall within the four bytes after the first one (2), within the hash (10), just
    // before the part count (21), the tag count (23) and the first tag (27), among the tags (40),
    // and one byte before the end.
    for (size_t cut :
         {size_t(2), size_t(10), size_t(21), size_t(23), size_t(27), size_t(40), good.size() - 1}) {
        EXPECT_FALSE(resumes(good.substr(0, cut))) << cut;
        EXPECT_TRUE(endsWith(ui.text(), refusedLine())) << cut << ": " << ui.text();
    }
}

TEST_F(DamagedTest, FlippedBytesAreRefused) {
    std::string good = with(5, baseTags() +
                                   intTag("\x09"
                                          "0",
                                          100) +
                                   intTag("\x0A"
                                          "0",
                                          1000));
    // The type byte of the first tag: no such type.
    std::string badType = good;
    // The first tag starts at offset 1 + 4 + 16 + 2 + 4 = 27, and its first byte is its type.
    badType[27] = char(0x63);
    EXPECT_FALSE(resumes(badType));
    EXPECT_TRUE(endsWith(ui.text(), refusedLine())) << ui.text();
    // The Name tag's type byte made an integer: a special tag of the wrong type.
    std::string wrongKind = good;
    wrongKind[27] = char(TAG_INT);
    EXPECT_FALSE(resumes(wrongKind));
    EXPECT_TRUE(endsWith(ui.text(), refusedLine())) << ui.text();
    // Another first byte: not a description at all, skipped silently.
    std::string marker = good;
    // Here the file is passed over without a line, unlike the two cases above, because the first
    // byte decides whether it counts as a description at all.
    marker[0] = char(0xE1);
    EXPECT_FALSE(resumes(marker));
    EXPECT_EQ(ui.text(), "");
}

TEST_F(DamagedTest, HugeCountsAreRefused) {
    // Only three tags follow. A count of 4 is one too many, 0x7FFFFFFF is the largest signed
    // value, and 0xFFFFFFFF would turn into -1 if it were read as signed.
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 4u}) {
        EXPECT_FALSE(resumes(with(count, baseTags()))) << count;
        EXPECT_TRUE(endsWith(ui.text(), refusedLine())) << count << ": " << ui.text();
    }
    // 65535 part hashes would take 1048560 bytes, but only 32 bytes, enough for two, come before
    // the tag count.
    EXPECT_FALSE(resumes(with(3, baseTags(), 0xFFFF, std::string(32, 'h'))));
    EXPECT_TRUE(endsWith(ui.text(), refusedLine())) << ui.text();
}

TEST_F(DamagedTest, RangesOutsideTheFileAreRefused) {
    struct Row {
        // Each row breaks one rule of 0 <= start < end <= 1000: an end one past the file, a
        // negative start, an empty range, a reversed one, and one that begins at the end of the
        // file.
        int start, end;
    } rows[] = {{100, 1001}, {-1, 10}, {500, 500}, {600, 500}, {1000, 2000}};
    for (const Row& row : rows) {
        // Range 0 is a good [0, 10) in every row, so one bad range is enough to refuse the whole
        // description; the good ones are not kept.
        EXPECT_FALSE(resumes(with(7, baseTags() +
                                         intTag("\x09"
                                                "0",
                                                0) +
                                         intTag("\x0A"
                                                "0",
                                                10) +
                                         intTag("\x09"
                                                "1",
                                                row.start) +
                                         intTag("\x0A"
                                                "1",
                                                row.end))))
            << row.start << "-" << row.end;
        EXPECT_EQ(ui.text(), "Damaged description of " + name + ": missing range 1 (" +
                                 std::to_string(row.start) + "-" + std::to_string(row.end) +
                                 ") lies outside the file of 1000 bytes.\n");
    }
    // A range that is not an integer.
    EXPECT_FALSE(resumes(with(5, baseTags() +
                                     strTag("\x09"
                                            "0",
                                            "x") +
                                     intTag("\x0A"
                                            "0",
                                            10))));
}

TEST_F(DamagedTest, SizesThatAreNoFileAreRefused) {
    // The size is stored as a signed integer, so a negative one can be read and has to be refused
    // as well as zero.
    for (int size : {0, -5}) {
        EXPECT_FALSE(resumes(with(3, baseTags(size)))) << size;
        EXPECT_EQ(ui.text(), "Damaged description of " + name + ": the file size " +
                                 std::to_string(size) + " is no size to download.\n");
    }
}

TEST_F(DamagedTest, DataFileNameFromOutsideStaysInTemp) {
    // A description naming a file outside the temp directory.
    writeFile(dir.path() + "/victim", "keep");
    const std::string tags = specialStr(ST_NAME, "a.bin") + specialInt(ST_SIZE, 1000) +
                             specialStr(ST_TEMP_FILE_NAME, "../victim");
    // The slash in the stored name becomes an underscore, so "../victim" is looked up as
    // ".._victim" inside the temp directory. Nothing has that name, so the load fails and the file
    // outside stays as it was.
    EXPECT_FALSE(resumes(with(3, tags)));
    EXPECT_EQ(ui.text(), temp + "/.._victim not found.\n");
    EXPECT_EQ(readFile(dir.path() + "/victim"), "keep");
}

TEST_F(DamagedTest, RefusedFileWritesNoDescriptionOverTheOldOne) {
    // The gap ends at 5000 in a file of 1000 bytes. The steps of resumes() are written out here
    // because the refused object has to live on and be asked for its record.
    const std::string bad = with(5, baseTags() +
                                        intTag("\x09"
                                               "0",
                                               100) +
                                        intTag("\x0A"
                                               "0",
                                               5000));
    writeFile(descPath, bad);
    PartialList list;
    list.load(temp.c_str());
    std::unique_ptr<FileMeta> record(onlyRecord(&list));
    PartialPtr refused(new PartialFile(nullptr));
    EXPECT_EQ(refused->load(record.get()), PartialFile::loadFailed);
    // A refused object holds no usable state. If its record reached the disk, it would replace the
    // description that a user might still repair, so the bytes must stay the same after the save.
    refused->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    EXPECT_EQ(readFile(descPath), bad);
    EXPECT_EQ(readFile(dataPath), dataBefore);
}

TEST_F(PartialListTest, PartThatCannotBeReadAfterARestartIsMissingAgain) {
    const std::string data = generated(size_t(partSize) + 100, 69);
    std::string path;
    {
        PartialPtr file = created("cut.bin", data);
        Source answer(partHashAnswer(partHashesOf(data)));
        file->gotPartHashes(&answer);
        // Part 0 is complete and the 100 bytes of part 1 are missing, so the saved gap is
        // [9728000, 9728100).
        EXPECT_TRUE(put(file.get(), data, 0, uint32_t(partSize)));
        file->addToPartialList(nullptr);
        clientApp.partialList.save(temp.c_str());
        path = file->getFileMeta()->getPath();
    }
    // The block above has ended the download, but the client's lists outlive it and are emptied as
    // at the end of a run.
    clientApp.sharedFiles.clear();
    clientApp.knownFiles.deleteAll();
    // The data file lost its end while the client was not running.
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    PartialList list;
    list.load(temp.c_str());
    std::unique_ptr<FileMeta> record(onlyRecord(&list));
    PartialPtr resumed(new PartialFile(nullptr));
    ASSERT_EQ(resumed->load(record.get()), PartialFile::loadActive);
    ui.clear();
    // Only 1000 of the 9728000 bytes of part 0 can still be read, so it cannot be hashed. The part
    // is counted as missing instead of being trusted because the description says it arrived.
    EXPECT_FALSE(resumed->verifyParts());
    EXPECT_EQ(ui.text(),
              "ERROR file couldn't be hashed: cut.bin \nPlease close the plodwell and run "
              "scandisk.\n");
    // Put back and joined with the gap it touches.
    EXPECT_EQ(gaps(resumed.get()), "[0,9728100)");
    EXPECT_FALSE(resumed->isVerified(0));
}

// The names of the gap tags of index i: byte 0x09 or 0x0A, then i.
std::string gapName(char kind, int i) {
    // Building the name at run time avoids the split literals used above, since the digit never
    // stands in the same literal as a hex escape.
    return std::string(1, kind) + std::to_string(i);
}

// How many tags of record have a name that starts with the byte kind.
int tagsStartingWith(FileMeta* record, char kind) {
    int n = 0;
    // The cursor starts as null and iterate moves it on until it returns null. The name is tested
    // for null before its first byte is read.
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(record->getTags(), &cursor)) {
        const char* name = static_cast<MetaTag*>(value)->getName();
        n += name != nullptr && name[0] == kind;
    }
    return n;
}

// A search result may carry tags the client keeps its own state in (a
// server's gap tags, a temp file name, a state): they are descriptive only.
// The description holds the client's own, and the next start reads those.
TEST_F(PartialListTest, StateTagsOfASearchResultNeverReachTheDescription) {
    // The two server ranges are both [5, 10) and the other values differ from the client's own
    // (state 1 against 0, 999 bytes against 100, priority 2 against 1), so any value that leaked
    // through would show up below.
    const std::string data = generated(3000, 71);
    FileMeta result;
    resultRecord(&result, "tagged.bin", data);
    const int serverStart = 5, serverEnd = 10, other = 7;
    result.addTag(new MetaTagInt(gapName('\x09', 0).c_str(), &serverStart));
    result.addTag(new MetaTagInt(gapName('\x0A', 0).c_str(), &serverEnd));
    result.addTag(new MetaTagInt(gapName('\x09', 1).c_str(), &serverStart));
    result.addTag(new MetaTagInt(gapName('\x0A', 1).c_str(), &serverEnd));
    result.setSpecialTag(ST_GAP_START, &other);
    result.setSpecialTag(ST_TEMP_FILE_NAME, "evil.part");
    const int one = 1, many = 999, high = 2;
    result.setSpecialTag(ST_STATE, &one);
    result.setSpecialTag(ST_PART_TRANS, &many);
    result.setSpecialTag(ST_PRIORITY, &high);
    result.addTag(new MetaTagString("Artist", "someone"));

    PartialPtr file(new PartialFile(nullptr));
    ASSERT_TRUE(file->create(&result));
    EXPECT_EQ(gaps(file.get()), "[0,3000)");
    // One range of the client's own is received, which leaves the single gap [100, 3000) and so
    // exactly one start and one end tag to expect in the record.
    EXPECT_TRUE(put(file.get(), data, 0, 100));
    file->addToPartialList(nullptr);
    PartialList& list = clientApp.partialList;
    ASSERT_EQ(list.count(), 1);
    FileMeta* saved = static_cast<FileMeta*>(list.get(0));
    EXPECT_EQ(tagsStartingWith(saved, '\x09'), 1);
    EXPECT_EQ(tagsStartingWith(saved, '\x0A'), 1);
    EXPECT_EQ(saved->getIntTag(gapName('\x09', 0).c_str()), 100);
    EXPECT_EQ(saved->getIntTag(gapName('\x0A', 0).c_str()), 3000);
    EXPECT_STREQ(saved->getSpecialString(ST_TEMP_FILE_NAME), file->getTempFileName());
    EXPECT_EQ(saved->getSpecialInt(ST_STATE), 0);
    EXPECT_EQ(saved->getSpecialInt(ST_PART_TRANS), 100);
    EXPECT_EQ(saved->getSpecialInt(ST_PRIORITY), 1);
    // Tags that carry no client state, such as this one, must survive: the record is filtered and
    // not rebuilt from nothing.
    EXPECT_STREQ(saved->getStringTag("Artist"), "someone");

    list.save(temp.c_str());
    // The object is closed before a new one opens the same data file.
    file.reset();
    ASSERT_TRUE(list.load(temp.c_str()));
    std::unique_ptr<FileMeta> record(onlyRecord(&list));
    ASSERT_NE(record, nullptr);
    PartialPtr resumed(new PartialFile(nullptr));
    ASSERT_EQ(resumed->load(record.get()), PartialFile::loadActive);
    EXPECT_EQ(gaps(resumed.get()), "[100,3000)");
    EXPECT_EQ(resumed->getTransferred(), 100u);
}

// A description written before may hold such gap tags ahead of the
// client's own: the later tag of an index wins, and the next save writes
// each index once.
TEST_F(PartialListTest, TheClientsOwnGapTagsWinOverEarlierOnesOfTheSameIndex) {
    const std::string data = generated(3000, 72);
    PartialPtr file = created("old.bin", data);
    FileMeta record;
    record.copy(file->getFileMeta());
    record.setSpecialTag(ST_TEMP_FILE_NAME, file->getTempFileName());
    // The first pair would give [5, 10) and the second [1000, 3000), both under index 0. Taking
    // the first would count nearly the whole file as received.
    const int values[] = {5, 10, 1000, 3000};
    record.addTag(new MetaTagInt(gapName('\x09', 0).c_str(), &values[0]));
    record.addTag(new MetaTagInt(gapName('\x0A', 0).c_str(), &values[1]));
    record.addTag(new MetaTagInt(gapName('\x09', 0).c_str(), &values[2]));
    record.addTag(new MetaTagInt(gapName('\x0A', 0).c_str(), &values[3]));
    file.reset();
    PartialPtr resumed(new PartialFile(nullptr));
    ASSERT_EQ(resumed->load(&record), PartialFile::loadActive);
    EXPECT_EQ(gaps(resumed.get()), "[1000,3000)");
    // Saving from the resumed file shows that the losing pair was dropped on load: one start tag
    // is left, and its value is 1000.
    resumed->addToPartialList(nullptr);
    ASSERT_EQ(clientApp.partialList.count(), 1);
    FileMeta* saved = static_cast<FileMeta*>(clientApp.partialList.get(0));
    EXPECT_EQ(tagsStartingWith(saved, '\x09'), 1);
    EXPECT_EQ(tagsStartingWith(saved, '\x0A'), 1);
    EXPECT_EQ(saved->getIntTag(gapName('\x09', 0).c_str()), 1000);
}

}  // namespace

TEST_F(PartialListTest, SecondDescriptionOfOneFileIsSetAsideWithOneLine) {
    const std::string data = generated(500, 70);
    PartialPtr file = created("twice.bin", data);
    file->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    const std::string first = tempPath(std::string(file->getTempFileName()) + ".met");
    // A copy of it under another name (a backup put back, say).
    writeFile(tempPath("copy.part.met"), readFile(first));
    ui.clear();
    PartialList list;
    ASSERT_TRUE(list.load(temp.c_str()));
    EXPECT_EQ(list.count(), 1);
    // Whichever of the two was listed second is set aside, once.
    const bool firstKept = fileExists(first);
    // The order of a directory listing is not fixed, so the test works out which file was kept and
    // follows from there. Exactly one of the two names may still exist.
    const std::string aside = firstKept ? tempPath("copy.part.met") : first;
    EXPECT_NE(firstKept, fileExists(tempPath("copy.part.met")));
    EXPECT_EQ(readFile(aside + ".bad"), readFile(firstKept ? first : tempPath("copy.part.met")));
    EXPECT_EQ(ui.text(), "You are already downloading twice.bin: description set aside as " +
                             aside + ".bad.\n");
    // The next start has one download and says nothing.
    ui.clear();
    // The new name ends in .bad and not in .met, so the next start does not read it and the line
    // is printed only once.
    PartialList again;
    ASSERT_TRUE(again.load(temp.c_str()));
    EXPECT_EQ(again.count(), 1);
    EXPECT_EQ(ui.text(), "");
}

TEST_F(PartialListTest, OfSeveralDescriptionsOfOneFileTheOneWithItsDataResumes) {
    const std::string data = generated(500, 72);
    PartialPtr file = created("thrice.bin", data);
    file->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    const std::string real = std::string(file->getTempFileName());
    const std::string good = readFile(tempPath(real + ".met"));
    // Two more of that file whose data files are gone, one cut short, and a
    // description set aside by an earlier start.
    PartialList one;
    ASSERT_TRUE(one.load(temp.c_str()));
    // removeAt takes the record out of the list without deleting it, which makes this test its
    // owner until the delete below.
    FileMeta* record = static_cast<FileMeta*>(one.getList()->removeAt(0));
    ASSERT_NE(record, nullptr);
    for (const char* other : {"gone1.part", "gone2.part"}) {
        // Setting the tag replaces the name in the same record, so both extra descriptions
        // describe the same file by hash but point to data files that do not exist.
        record->setSpecialTag(ST_TEMP_FILE_NAME, other);
        ASSERT_TRUE(PartialList::saveDescription(temp.c_str(), record));
    }
    delete record;
    writeFile(tempPath("cut.part.met"), good.substr(0, good.size() / 2));
    // The name the first duplicate would be moved to is already taken. It has to get
    // gone1.part.met.2.bad, and the earlier file must keep its contents.
    writeFile(tempPath("gone1.part.met.bad"), "earlier");
    ui.clear();
    PartialList list;
    ASSERT_TRUE(list.load(temp.c_str()));
    ASSERT_EQ(list.count(), 1);
    FileMeta* resumed = static_cast<FileMeta*>(list.getList()->first());
    // The description whose data file exists wins wherever it stands in the listing. If the first
    // one listed won, a start could set aside the only description that can resume.
    EXPECT_EQ(std::string(resumed->getSpecialString(ST_TEMP_FILE_NAME)), real);
    EXPECT_EQ(readFile(tempPath(real + ".met")), good);
    EXPECT_FALSE(fileExists(tempPath("gone1.part.met")));
    EXPECT_FALSE(fileExists(tempPath("gone2.part.met")));
    EXPECT_EQ(readFile(tempPath("gone1.part.met.bad")), "earlier");
    EXPECT_TRUE(fileExists(tempPath("gone1.part.met.2.bad")));
    EXPECT_TRUE(fileExists(tempPath("gone2.part.met.bad")));
    // The three lines depend on the listing order, so each is looked for separately instead of
    // comparing the whole text.
    const std::string text = ui.text();
    EXPECT_NE(text.find("Damaged description " + tempPath("cut.part.met") + " not loaded.\n"),
              std::string::npos);
    EXPECT_NE(text.find("You are already downloading thrice.bin: description set aside as " +
                        tempPath("gone1.part.met.2.bad") + ".\n"),
              std::string::npos);
    EXPECT_NE(text.find("You are already downloading thrice.bin: description set aside as " +
                        tempPath("gone2.part.met.bad") + ".\n"),
              std::string::npos);
}

TEST_F(PartialListTest, LeftoversOfInterruptedSavesAreRemovedAtStart) {
    const std::string data = generated(500, 71);
    PartialPtr file = created("left.bin", data);
    file->addToPartialList(nullptr);
    clientApp.partialList.save(temp.c_str());
    const std::string met = std::string(file->getTempFileName()) + ".met";
    const std::string good = readFile(tempPath(met));
    // Cut short by a crash before its rename, and one that never had a
    // description before.
    writeFile(tempPath(met + ".tmp4711.3"), good.substr(0, 9));
    // This leftover holds a whole good description and is still removed, not taken up as a
    // download: a temporary name counts as an unfinished save whatever it contains.
    writeFile(tempPath("9.part.met.tmp12.0"), good);
    // Files of other kinds, and a save of this very process under way.
    const std::string own = "8.part.met.tmp" + std::to_string(::getpid()) + ".5";
    // Each name misses the pattern in one way: no .met at all, .met not directly before the .tmp
    // ending, another .tmp ending in between, or nothing in front of .met. A match on ".tmp" or
    // ".met" alone would delete some of these.
    const std::vector<std::string> kept = {
        "notes.tmp1.2", "notes.met.txt.tmp1.2", "a.met.tmp1.2.tmp3.4", "x.part.tmp3.4", own,
        ".met.tmp1.2"};
    for (const std::string& name : kept)
        writeFile(tempPath(name), "not a leftover of ours");
    PartialList list;
    ASSERT_TRUE(list.load(temp.c_str()));
    EXPECT_EQ(list.count(), 1);
    EXPECT_FALSE(fileExists(tempPath(met + ".tmp4711.3")));
    EXPECT_FALSE(fileExists(tempPath("9.part.met.tmp12.0")));
    for (const std::string& name : kept)
        EXPECT_TRUE(fileExists(tempPath(name))) << name;
    EXPECT_EQ(readFile(tempPath(met)), good);
}

TEST_F(PartialListTest, GapTagsNotTakenDoNotComeBackAfterASave) {
    // Two tags for index 0: one of the pairs is taken, the other was written
    // back beside the new gap tags and read in their place at the next
    // start, which then had other ranges missing than the one before.
    const std::string data = generated(2000, 72);
    PartialPtr file = created("stale.bin", data);
    FileMeta record;
    record.copy(file->getFileMeta());
    record.setSpecialTag(ST_TEMP_FILE_NAME, file->getTempFileName());
    // The pairs are 300-2000 and 100-200, both with index 0. The test does not fix which one is
    // taken; it requires that a save and another start give the same ranges as the first load.
    const int values[] = {300, 2000, 100, 200};
    const char* names[] = {"\x09"
                           "0",
                           "\x0A"
                           "0",
                           "\x09"
                           "0",
                           "\x0A"
                           "0"};
    for (int i = 0; i < 4; i++)
        record.addTag(new MetaTagInt(names[i], &values[i]));
    file.reset();
    PartialPtr resumed(new PartialFile(nullptr));
    ASSERT_EQ(resumed->load(&record), PartialFile::loadActive);
    const std::string first = gaps(resumed.get());
    // Saving through the download itself writes its description straight to the temp directory,
    // without going through the client's list.
    ASSERT_TRUE(resumed->saveDescription(nullptr));
    PartialList list;
    ASSERT_TRUE(list.load(temp.c_str()));
    std::unique_ptr<FileMeta> again(onlyRecord(&list));
    PartialPtr next(new PartialFile(nullptr));
    ASSERT_EQ(next->load(again.get()), PartialFile::loadActive);
    EXPECT_EQ(gaps(next.get()), first);
}
