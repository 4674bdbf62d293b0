// File records and lists: both forms of a record to exact bytes, damaged
// input ending the read with what came before kept, copies, "known.met" as
// the list's disk form and the list's look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/client/files/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace recordbytes;
using testsupport::bytes;
using testsupport::hex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using filestest::hashBytes;
using filestest::hashOf;

// A record as a shared file has it: Name and Size, a file time, two parts.
void fill(FileMeta& r, const char* name, int size, uint32_t time, uint8_t hashFirst, int parts) {
    r.setName(name);
    r.setSpecialTag(ST_SIZE, &size);
    r.fileTime = time;
    r.hash = hashOf(hashFirst);
    // Part 0 gets the hash that starts at 0x80, part 1 the one at 0x90. diskOf repeats this
    // formula, and the two have to change together.
    for (int i = 0; i < parts; i++)
        r.addPartHash(hashOf(uint8_t(0x80 + 16 * i)));
}

// The tag block that ends both the disk form and the network form: a 32-bit count, then Name and
// Size in the order in which fill() sets them.
std::string tagsOf(const char* name, int size) {
    return u32(2) + specialStr(ST_NAME, name) + specialInt(ST_SIZE, size);
}

// The fixed part takes 4 + 16 + 2 = 22 bytes and each part hash 16 more. The test on damaged input
// cuts at offsets counted from this layout.
std::string diskOf(const char* name, int size, uint32_t time, uint8_t hashFirst, int parts) {
    std::string out = u32(time) + hashBytes(hashFirst) + u16(parts);
    for (int i = 0; i < parts; i++)
        out += hashBytes(uint8_t(0x80 + 16 * i));
    return out + tagsOf(name, size);
}

class FileMetaTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    // Damaged records are reported through the output sink.
    CaptureUI ui;
};

TEST_F(FileMetaTest, DiskFormToExactBytes) {
    struct Row {
        const char* what;
        int parts;
    };
    for (const Row& row : {Row{"no part hashes: count 0, no digests", 0}, Row{"two parts", 2}}) {
        SCOPED_TRACE(row.what);
        FileMeta r;
        fill(r, "song.mp3", 9728001, 0x11223344, 0x10, row.parts);
        Sink sink;
        ASSERT_TRUE(r.toDisk(&sink));
        const std::string expected = diskOf("song.mp3", 9728001, 0x11223344, 0x10, row.parts);
        EXPECT_EQ(hex(sink.bytes()), hex(expected));
        // The size includes the 16-bit count itself: 2 bytes without parts, 2 + 32 = 34 with two.
        EXPECT_EQ(r.partHashesSize(), 2 + 16 * row.parts);

        FileMeta back;
        // Read from the bytes built by hand, not from the sink, so this half does not depend on
        // what toDisk wrote.
        Source in(expected);
        ASSERT_TRUE(back.fromDisk(&in));
        EXPECT_EQ(back.fileTime, 0x11223344u);
        EXPECT_TRUE(back.hash == hashOf(0x10));
        // Has to be an ASSERT: the loop dereferences the hash of that many parts.
        ASSERT_EQ(back.partHashCount(), row.parts);
        for (int i = 0; i < row.parts; i++)
            EXPECT_TRUE(*back.getPartHash(i) == hashOf(uint8_t(0x80 + 16 * i)));
        EXPECT_STREQ(back.getName(), "song.mp3");
        EXPECT_EQ(back.getSize(), 9728001);
        EXPECT_STREQ(back.getPath(), "") << "the path never travels";
    }
}

TEST_F(FileMetaTest, FromDiskReplacesEverything) {
    // The record starts with more than the input holds, so leftovers would show: three parts
    // become one, and the three tags Name, Size and Artist become two.
    FileMeta r;
    fill(r, "old", 1, 7, 0x50, 3);
    r.addTag(MetaTag::makeTag(TAG_STRING, "Artist", "x"));
    Source in(diskOf("new", 2, 9, 0x10, 1));
    ASSERT_TRUE(r.fromDisk(&in));
    EXPECT_EQ(r.fileTime, 9u);
    EXPECT_TRUE(r.hash == hashOf(0x10));
    EXPECT_EQ(r.partHashCount(), 1);
    EXPECT_STREQ(r.getName(), "new");
    EXPECT_EQ(r.getTags()->count(), 2);
}

TEST_F(FileMetaTest, DamagedDiskFormFailsKeepingWhatCameBefore) {
    // The time equals the one in the last row, which is built separately, so a single expected
    // value serves all rows.
    const std::string whole = diskOf("song.mp3", 5, 0x01020304, 0x10, 2);
    struct Row {
        const char* what;
        std::string bytes;
        bool timeRead, hashRead;
        int parts;
    };
    // With two parts the time lies at bytes 0 to 3, the hash at 4 to 19, the part count at 20 and
    // 21, the part hashes at 22 to 53 and the tags from 54. A cut at 10 leaves the time and 6
    // bytes of the hash. A cut at 43 leaves 21 of the 32 part hash bytes; the first digest is
    // complete there, yet none is kept, because the count is checked against the input before any
    // is read.
    const std::vector<Row> rows = {
        {"empty", "", false, false, 0},
        {"cut in the hash", whole.substr(0, 10), true, false, 0},
        {"part hashes cut: a count beyond the input reads none", whole.substr(0, 22 + 16 + 5), true,
         true, 0},
        {"cut in the tags", whole.substr(0, whole.size() - 3), true, true, 2},
        {"part count beyond the input", u32(0x01020304) + hashBytes(0x10) + u16(0xFFFF) + u32(0),
         true, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FileMeta r;
        Source in(row.bytes);
        EXPECT_FALSE(r.fromDisk(&in));
        // A field that was not read in full still has the value of a new record, here 0.
        EXPECT_EQ(r.fileTime, row.timeRead ? 0x01020304u : 0u);
        EXPECT_EQ(r.hash == hashOf(0x10), row.hashRead);
        EXPECT_EQ(r.partHashCount(), row.parts);
    }
}

TEST_F(FileMetaTest, NetworkFormIsHashSixZeroBytesAndTags) {
    FileMeta r;
    fill(r, "clip.avi", 123456, 0x77777777, 0x20, 2);
    r.setPath("/share/clip.avi");
    Sink sink;
    ASSERT_TRUE(r.toNetwork(&sink));
    // The file time, the path and the two part hashes set above do not go out; six zero bytes
    // follow the hash instead.
    const std::string expected =
        hashBytes(0x20) + std::string(6, '\0') + tagsOf("clip.avi", 123456);
    EXPECT_EQ(hex(sink.bytes()), hex(expected));
    // size() is the length of the network form in bytes, not the size of the described file, which
    // getSize() returns.
    EXPECT_EQ(r.size(), int(expected.size()));

    // The reserved fields are skipped whatever they hold.
    std::string received = hashBytes(0x30) + u32(0xDEADBEEF) + u16(0xFFFF) + tagsOf("b", 2);
    FileMeta back;
    Source in(received);
    ASSERT_TRUE(back.fromNetwork(&in));
    EXPECT_TRUE(back.hash == hashOf(0x30));
    // Had the reserved fields been taken as time and part count, these would be 0xDEADBEEF and a
    // count of 65535 that the input cannot satisfy.
    EXPECT_EQ(back.fileTime, 0u);
    EXPECT_EQ(back.partHashCount(), 0);
    EXPECT_STREQ(back.getName(), "b");
}

TEST_F(FileMetaTest, FromNetworkAppendsToPresentTags) {
    FileMeta r;
    r.addTag(MetaTag::makeTag(TAG_STRING, "local", "kept"));
    Source in(hashBytes(0x30) + std::string(6, '\0') + tagsOf("b", 2));
    ASSERT_TRUE(r.fromNetwork(&in));
    // One local tag plus the two received ones. fromDisk, in contrast, drops the tags a record
    // already has.
    ASSERT_EQ(r.getTags()->count(), 3);
    EXPECT_STREQ(r.getStringTag("local"), "kept");
    EXPECT_STREQ(r.getName(), "b");

    FileMeta cut;
    // 19 bytes, where hash and reserved fields need 22: the skipped bytes must still be present.
    Source shortIn(hashBytes(0x30) + std::string(3, '\0'));
    EXPECT_FALSE(cut.fromNetwork(&shortIn));
}

TEST_F(FileMetaTest, CopiesAreDeepAndCopyReplacesParts) {
    FileMeta original;
    fill(original, "a", 10, 42, 0x10, 2);
    original.setPath("/p/a");
    // Constructing from another record is the full copy, including file time and path.
    FileMeta full(&original);
    EXPECT_EQ(full.fileTime, 42u);
    EXPECT_STREQ(full.getPath(), "/p/a");
    EXPECT_TRUE(full.hash == original.hash);
    ASSERT_EQ(full.partHashCount(), 2);
    // Pointers are compared here, not contents: each record has its own objects, so changing or
    // deleting one leaves the other intact.
    EXPECT_NE(full.getPartHash(0), original.getPartHash(0)) << "own digests";
    EXPECT_NE(full.getTags()->first(), original.getTags()->first()) << "own tags";

    FileMeta target;
    target.copy(&original);
    target.copy(&original);
    EXPECT_EQ(target.partHashCount(), 2) << "a second copy does not add parts";
    EXPECT_EQ(target.fileTime, 0u) << "copy takes no file time";
    EXPECT_STREQ(target.getName(), "a");
    // A null source is accepted and changes nothing; the name from the earlier copies is still
    // there.
    target.copy(nullptr);
    EXPECT_STREQ(target.getName(), "a");
}

TEST_F(FileMetaTest, NameSizeAndMatches) {
    FileMeta r;
    // A record without a Name returns a null pointer, not an empty string, so callers must check
    // it before use. A missing Size simply reads as 0.
    EXPECT_EQ(r.getName(), nullptr);
    EXPECT_EQ(r.getSize(), 0);
    r.setName("Song.mp3");
    // Setting the name again replaces the tag instead of adding a second one, so the count stays
    // 1.
    r.setName("Song.MP3");
    EXPECT_EQ(r.getTags()->count(), 1);
    int size = 100;
    r.setSpecialTag(ST_SIZE, &size);
    r.fileTime = 5;
    struct Row {
        int size;
        uint32_t time;
        const char* name;
        bool match;
    };
    // Only the first row agrees in all three values. Each other row changes a single one, which
    // shows that size, time and name each decide alone; a null name is a plain mismatch.
    for (const Row& row : {Row{100, 5, "Song.MP3", true}, Row{100, 5, "song.mp3", false},
                           Row{101, 5, "Song.MP3", false}, Row{100, 6, "Song.MP3", false},
                           Row{100, 5, nullptr, false}}) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        EXPECT_EQ(r.matches(row.size, row.time, row.name), row.match);
    }
}

TEST_F(FileMetaTest, KnownMetIsTheListDiskForm) {
    TempDir dir;
    FileList known;
    FileMeta* a = new FileMeta();
    FileMeta* b = new FileMeta();
    fill(*a, "a.txt", 3, 100, 0x10, 0);
    fill(*b, "b.bin", 9728000, 200, 0x20, 2);
    known.add(a);
    known.add(b);
    ASSERT_TRUE(known.save(dir.file("known.met").c_str()));
    // The marker 0x0E, a 32-bit count, then the records in list order, each in its disk form. A
    // collection file stores its members in the same way.
    const std::string expected = std::string("\x0E") + u32(2) + diskOf("a.txt", 3, 100, 0x10, 0) +
                                 diskOf("b.bin", 9728000, 200, 0x20, 2);
    EXPECT_EQ(hex(readFile(dir.file("known.met"))), hex(expected));

    FileList back;
    ASSERT_TRUE(back.load(dir.file("known.met").c_str()));
    ASSERT_EQ(back.count(), 2);
    FileMeta* b2 = static_cast<FileMeta*>(back.get(1));
    EXPECT_EQ(b2->fileTime, 200u);
    EXPECT_EQ(b2->partHashCount(), 2);
    EXPECT_STREQ(b2->getName(), "b.bin");

    // The empty list, as a first run writes it.
    FileList empty;
    ASSERT_TRUE(empty.save(dir.file("empty.met").c_str()));
    EXPECT_EQ(hex(readFile(dir.file("empty.met"))), hex(bytes({0x0E, 0, 0, 0, 0})));

    // A damaged file fails, keeping the records before the damage.
    writeFile(dir.file("cut.met"), expected.substr(0, expected.size() - 4));
    FileList cut;
    EXPECT_FALSE(cut.load(dir.file("cut.met").c_str()));
    EXPECT_EQ(cut.count(), 1);
    // Records made by a load belong to the list that loaded them, also when the load failed, so
    // each list frees its own.
    cut.deleteAll();
    back.deleteAll();
    known.deleteAll();
}

TEST_F(FileMetaTest, ListLookups) {
    FileList list;
    FileMeta* a = new FileMeta();
    FileMeta* b = new FileMeta();
    FileMeta* c = new FileMeta();
    // The first and third records share hash, size and time and differ only in the case of one
    // letter. That makes find show that the earliest match wins, and leaves the name to decide in
    // findByTimeSizeName.
    fill(*a, "Song.mp3", 100, 5, 0x10, 0);
    fill(*b, "other", 7, 1, 0x20, 0);
    fill(*c, "song.mp3", 100, 5, 0x10, 0);
    list.add(a);
    list.add(b);
    list.add(c);

    EXPECT_EQ(list.find(hashOf(0x10)), a);
    EXPECT_EQ(list.find(hashOf(0x99)), nullptr);
    // Only borrows the records: they still belong to list, whose deleteAll at the end frees them
    // once.
    LL all;
    list.findAll(hashOf(0x10), &all);
    ASSERT_EQ(all.count(), 2);
    EXPECT_EQ(all.get(0), a);
    EXPECT_EQ(all.get(1), c);

    EXPECT_EQ(list.findByTimeSizeName(100, 5, "song.mp3"), c) << "letter case counts";
    EXPECT_EQ(list.findByTimeSizeName(100, 5, "SONG.MP3"), nullptr);
    EXPECT_EQ(list.findByTimeSizeName(7, 1, "other"), b);

    FileMeta* again = new FileMeta();
    fill(*again, "copy", 1, 1, 0x20, 0);
    // True means that the hash was already present and nothing was added, although name and size
    // differ. The caller then still owns the record and has to delete it.
    EXPECT_TRUE(list.addIfNew(again));
    EXPECT_EQ(list.count(), 3);
    delete again;
    FileMeta* fresh = new FileMeta();
    fill(*fresh, "new", 1, 1, 0x40, 0);
    // False means that the record was added at the end, so the list owns it from here on and it
    // must not be deleted separately.
    EXPECT_FALSE(list.addIfNew(fresh));
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.get(3), fresh);

    list.deleteAll();
}

}  // namespace
