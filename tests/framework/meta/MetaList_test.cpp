/*
 * Checks how a MetaList of records is turned into bytes and back, on disk, over the network and
 * through files, and how lists search, copy and share their elements. Expected bytes are assembled
 * by hand from recordBytes and count32, so writer and reader are each held to a fixed layout
 * rather than to each other. The disk form is the network form with the marker byte 0x0E in front.
 * Failures are judged by three things together: the return value or exception, the records left in
 * the list, and the text caught by the RecordingUI. Lists hold plain pointers, so each test has to
 * settle which list deletes a record that several of them contain.
 */
#include "framework/MetaList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "framework/Meta.h"
#include "framework/MetaTag.h"
#include "framework/SN_FindStr.h"
#include "framework/Search.h"
#include "framework/SpecialTagTable.h"
#include "tests/framework/meta/MetaTestSupport.h"
#include "tests/framework/meta/RecordingUI.h"
#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_fault_injection.h"

using testsupport::bytes;
using testsupport::hex;

namespace {

class MetaListTest : public ::testing::Test {
protected:
    // The records are built from special tags, so the tag table is set up before any test body
    // runs.
    void SetUp() override { initSpecialTags(); }
    void TearDown() override {
        // A failed ASSERT leaves a test early, so an armed fault is disarmed here too; otherwise
        // it could strike the file operations of a later test.
        zq_clear_faults();
        list.deleteAll();
    }
    // Catches what the code under test reports: printed and debugged are separate texts, and
    // reset() empties them between two halves of a test.
    RecordingUI ui;
    MetaList list;
};

// The caller owns the result until it adds it to a list. Name is set before size, the order in
// which recordBytes lays out the two tags.
Meta* record(const char* name, int size) {
    Meta* meta = new Meta();
    meta->setSpecialTag(ST_NAME, name);
    meta->setSpecialTag(ST_SIZE, &size);
    return meta;
}

// The network (and disk) form of record(name, size).
std::string recordBytes(const std::string& name, int size) {
    // The layout is a 4-byte tag count (2), then the name tag with a 2-byte text length, then the
    // size tag with a 4-byte value, low bytes first. That makes 18 bytes plus the name: 23 for
    // "a.txt", 20 for "r0". The upper length byte and the upper two size bytes are fixed at zero,
    // so names must stay below 256 bytes and sizes within 0 to 65535.
    return bytes({0x02, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01, static_cast<int>(name.size()),
                  0x00}) +
           name + bytes({0x03, 0x01, 0x00, 0x02, size & 0xFF, (size >> 8) & 0xFF, 0x00, 0x00});
}

// Low byte first: 5 becomes 05 00 00 00.
std::string count32(int n) {
    return bytes({n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, (n >> 24) & 0xFF});
}

// The semicolon after each name keeps an empty list ("") distinct from a list with one empty name
// (";"), and makes order and duplicates visible in a single comparison.
std::string namesOf(MetaList* list) {
    std::string names;
    for (int i = 0; i < list->count(); i++) {
        names += list->get(i)->getSpecialString(ST_NAME);
        names += ";";
    }
    return names;
}

// Five records r0..r4, as a list's body (count and records).
std::string fiveRecords() {
    std::string body = count32(5);
    for (int i = 0; i < 5; i++) {
        body += recordBytes("r" + std::to_string(i), i);
    }
    return body;
}

// A record whose disk form always fails, to break a save part-way.
class FailingMeta : public Meta {
public:
    bool toDisk(zq_file*) override { return false; }
};

// A list of its own element class: copies must be made by newMeta.
class CountingMeta : public Meta {
public:
    CountingMeta() { made++; }
    // Shared by all instances and not lowered on deletion, so a test sets it to zero just before
    // the step it wants to count.
    static int made;
};
int CountingMeta::made = 0;

class CountingList : public MetaList {
public:
    Meta* newMeta() override { return new CountingMeta(); }
};

}  // namespace

TEST_F(MetaListTest, EmptyAndFilledListsToExactBytes) {
    EXPECT_EQ(hex(written([&](zq_file* f) { return list.toDisk(f); })),
              hex(bytes({0x0E, 0, 0, 0, 0})));
    EXPECT_EQ(hex(written([&](zq_file* f) { return list.toNetwork(f); })),
              hex(bytes({0, 0, 0, 0})));
    // size() measures the network form, without the disk marker: an empty list is just its 4-byte
    // count.
    EXPECT_EQ(list.size(), 4);

    list.add(record("a.txt", 5));
    list.add(record("bb", 300));
    std::string body = count32(2) + recordBytes("a.txt", 5) + recordBytes("bb", 300);
    EXPECT_EQ(hex(written([&](zq_file* f) { return list.toDisk(f); })), hex(bytes({0x0E}) + body));
    EXPECT_EQ(hex(written([&](zq_file* f) { return list.toNetwork(f); })), hex(body));
    // Here that is 4 + 23 + 20 = 47 bytes.
    EXPECT_EQ(list.size(), static_cast<int>(body.size()));
    EXPECT_EQ(recordBytes("a.txt", 5).size(), 23u);
}

TEST_F(MetaListTest, ReadingAppendsAndAcceptsNegativeCounts) {
    list.add(record("old", 1));
    ByteReader disk(bytes({0x0E}) + fiveRecords());
    EXPECT_TRUE(list.fromDisk(disk.get()));
    EXPECT_EQ(namesOf(&list), "old;r0;r1;r2;r3;r4;");
    ByteReader network(count32(1) + recordBytes("net", 2));
    EXPECT_TRUE(list.fromNetwork(network.get()));
    EXPECT_EQ(list.count(), 7);
    EXPECT_EQ(list.get(6)->getSpecialInt(ST_SIZE), 2);
    // One old, five from disk and one from the network fill indexes 0 to 6; the index just past
    // the end gives a null pointer.
    EXPECT_EQ(list.get(7), nullptr);

    // The count bytes read as -1, which is taken as no records: success, nothing added and nothing
    // reported.
    ByteReader none(bytes({0x0E, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(list.fromDisk(none.get()));
    EXPECT_EQ(list.count(), 7);
    EXPECT_EQ(ui.printed + ui.debugged, "");
}

TEST_F(MetaListTest, WrongMarkerLeavesTheListAsItWas) {
    list.add(record("old", 1));
    ByteReader in(bytes({0x0F}) + fiveRecords());
    EXPECT_FALSE(list.fromDisk(in.get()));
    // Only the marker has been consumed, so the refusal comes before the count is read.
    EXPECT_EQ(in.position(), 1);
    EXPECT_EQ(namesOf(&list), "old;");
    EXPECT_EQ(ui.printed + ui.debugged, "");
}

// The file ends in the middle of the third of five records.
TEST_F(MetaListTest, CutInTheThirdRecordKeepsTheFirstTwo) {
    std::string whole = fiveRecords();
    // 4 count bytes, two records of 20 and 10 more make 54: the third record still has its name
    // length, but the name itself is gone.
    size_t cut = 4 + recordBytes("r0", 0).size() * 2 + 10;
    {
        ByteReader in(bytes({0x0E}) + whole.substr(0, cut));
        EXPECT_FALSE(list.fromDisk(in.get()));
        EXPECT_EQ(namesOf(&list), "r0;r1;");
        // The debug line gives the announced count and the number of records completed. The
        // failing record reports before the list does, and reading from disk sends its errors to
        // printed.
        EXPECT_EQ(ui.debugged, "meta #:5, n=2\n");
        EXPECT_EQ(ui.printed, "ERROR: Meta::fromDisk()\nERROR: MetaList::fromDisk()\n");
    }
    list.deleteAll();
    ui.reset();
    {
        ByteReader in(whole.substr(0, cut));
        EXPECT_FALSE(list.fromNetwork(in.get()));
        EXPECT_EQ(namesOf(&list), "r0;r1;");
        // From the network all three messages go to debugged and printed stays empty.
        EXPECT_EQ(ui.debugged,
                  "ERROR: Meta::fromNetwork()\nmeta #:5, n=2\nERROR: MetaList::fromNetwork()\n");
        EXPECT_EQ(ui.printed, "");
    }
}

// A flipped byte inside a record fails that record and keeps the ones before.
TEST_F(MetaListTest, FlippedTypeByteFailsItsRecord) {
    std::string body = fiveRecords();
    // Offset 36: the count (4), the first record (20), the second record's tag count (4) and its
    // name tag (4 + 2 + 2 for "r1").
    size_t secondRecordSizeTag = 4 + recordBytes("r0", 0).size() + 4 + 8;
    // Guards the arithmetic above: if the layout changed, the flip would hit another byte and the
    // test would prove something else.
    ASSERT_EQ(body[secondRecordSizeTag], 0x03);
    body[secondRecordSizeTag] = 0x02;  // Size sent as a text
    ByteReader in(bytes({0x0E}) + body);
    EXPECT_FALSE(list.fromDisk(in.get()));
    EXPECT_EQ(namesOf(&list), "r0;");
    EXPECT_EQ(ui.printed,
              "error in tag from bytes\nERROR: Meta::fromDisk()\nERROR: MetaList::fromDisk()\n");
    EXPECT_EQ(ui.debugged, "meta #:5, n=1\n");
}

// Counts that the input cannot hold fail before anything is made.
TEST_F(MetaListTest, HugeCountsFailAtOnce) {
    ByteReader disk(bytes({0x0E, 0xFF, 0xFF, 0xFF, 0x7F}) + recordBytes("x", 1));
    EXPECT_FALSE(list.fromDisk(disk.get()));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(ui.printed, "ERROR: MetaList::fromDisk()\n");
    ui.reset();
    // The limit is not just for absurd numbers: 19 bytes follow, and ten records would need at
    // least 40 for their tag counts alone.
    ByteReader network(count32(10) + recordBytes("x", 1));
    EXPECT_FALSE(list.fromNetwork(network.get()));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(ui.debugged, "ERROR: MetaList::fromNetwork()\n");
    EXPECT_EQ(ui.printed, "");
}

TEST_F(MetaListTest, ShortCountsAreTheCallersErrorOnDiskAndFalseOnTheNetwork) {
    ByteReader disk(bytes({0x0E, 0x01}));
    // A disk count cut short throws instead of returning false, so direct callers of fromDisk must
    // be ready to catch zq_err.
    EXPECT_THROW(list.fromDisk(disk.get()), zq_err);
    ByteReader empty("");
    EXPECT_THROW(list.fromDisk(empty.get()), zq_err);
    ByteReader network(bytes({0x01, 0x00}));
    EXPECT_FALSE(list.fromNetwork(network.get()));
    EXPECT_EQ(ui.printed + ui.debugged, "");
}

TEST_F(MetaListTest, SaveAndLoadThroughFiles) {
    testsupport::TempDir dir;
    std::string path = dir.file("server.met");
    list.add(record("a.txt", 5));
    list.add(record("bb", 300));
    ASSERT_TRUE(list.save(path.c_str()));
    std::string expected =
        bytes({0x0E}) + count32(2) + recordBytes("a.txt", 5) + recordBytes("bb", 300);
    EXPECT_EQ(hex(testsupport::readFile(path)), hex(expected));

    MetaList loaded;
    loaded.add(record("kept", 1));
    EXPECT_TRUE(loaded.load(path.c_str()));
    EXPECT_EQ(namesOf(&loaded), "kept;a.txt;bb;");
    loaded.deleteAll();

    EXPECT_FALSE(loaded.load(dir.file("missing.met").c_str()));
    // Three bytes less cuts into the size value of the second record, so the first is kept
    // although load answers false.
    testsupport::writeFile(dir.file("cut.met"), expected.substr(0, expected.size() - 3));
    EXPECT_FALSE(loaded.load(dir.file("cut.met").c_str()));
    EXPECT_EQ(namesOf(&loaded), "a.txt;");
    loaded.deleteAll();
    testsupport::writeFile(dir.file("short.met"), bytes({0x0E, 0x02}));
    // fromDisk throws on a count this short; load turns that into a plain false.
    EXPECT_FALSE(loaded.load(dir.file("short.met").c_str()));
    EXPECT_EQ(loaded.count(), 0);
}

// A state file read whole: a count that claims fewer records than the file
// holds (cut short, or with its top bit set) is damage, since the next save
// would drop what follows; an exact file reads as load reads it.
TEST_F(MetaListTest, LoadWholeRefusesBytesAfterTheList) {
    testsupport::TempDir dir;
    const std::string two = recordBytes("a.txt", 5) + recordBytes("bb", 300);
    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
        const char* names;
    } cases[] = {
        {"exact", bytes({0x0E}) + count32(2) + two, true, "a.txt;bb;"},
        {"empty", bytes({0x0E}) + count32(0), true, ""},
        {"negative alone", bytes({0x0E, 0xFF, 0xFF, 0xFF, 0xFF}), true, ""},
        {"negative before records", bytes({0x0E, 0xFF, 0xFF, 0xFF, 0xFF}) + two, false, ""},
        {"zero before records", bytes({0x0E}) + count32(0) + two, false, ""},
        {"one of two", bytes({0x0E}) + count32(1) + two, false, "a.txt;"},
        {"a byte after", bytes({0x0E}) + count32(2) + two + bytes({0x00}), false, "a.txt;bb;"},
        {"cut", (bytes({0x0E}) + count32(2) + two).substr(0, 30), false, "a.txt;"},
        {"nothing", "", false, ""},
    };
    // A false answer does not mean an empty list: "one of two" and "a byte after" keep the records
    // already read, so the caller has to discard them. In "cut", 30 bytes are the marker, the
    // count, the 23-byte first record and 2 bytes of the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("list.met");
        testsupport::writeFile(path, c.bytes);
        MetaList loaded;
        EXPECT_EQ(loaded.loadWhole(path.c_str()), c.whole);
        EXPECT_EQ(namesOf(&loaded), c.names);
        loaded.deleteAll();
    }
    MetaList loaded;
    EXPECT_FALSE(loaded.loadWhole(dir.file("missing.met").c_str()));
}

// A save that fails, in the list or in the file layer, leaves the old file.
TEST_F(MetaListTest, FailedSavesKeepThePreviousFile) {
    testsupport::TempDir dir;
    std::string path = dir.file("known.met");
    list.add(record("a.txt", 5));
    ASSERT_TRUE(list.save(path.c_str()));
    std::string before = testsupport::readFile(path);

    // The list now differs from the file, so a save that wrongly went through would show in the
    // comparison.
    list.add(record("second", 6));
    for (zq_fault_op op : {zq_fault_op::write, zq_fault_op::fsync, zq_fault_op::rename}) {
        // Makes the first such operation fail. The faults are cleared before the file is read
        // back, so the check itself runs undisturbed.
        zq_fail_nth(op, 1);
        EXPECT_FALSE(list.save(path.c_str()));
        zq_clear_faults();
        EXPECT_EQ(testsupport::readFile(path), before);
    }

    // The two good records come first, so the save breaks after part of the list has been
    // serialized. The list takes ownership and TearDown deletes the object.
    FailingMeta* broken = new FailingMeta();
    list.add(broken);
    ui.reset();
    EXPECT_FALSE(list.save(path.c_str()));
    EXPECT_EQ(ui.printed, "ERROR: Serializable::saveList()\n");
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_FALSE(list.save(dir.file("no/such/dir/x.met").c_str()));
}

// A list is saved under the very name load opens, or not at all.
TEST_F(MetaListTest, SaveUsesThePathFormThatLoadReads) {
    testsupport::TempDir dir;
    list.add(record("a.txt", 5));
    std::string backslashed = dir.path() + "\\list.met";
    ASSERT_TRUE(list.save(backslashed.c_str()));
    MetaList loaded;
    EXPECT_TRUE(loaded.load(backslashed.c_str()));
    EXPECT_EQ(namesOf(&loaded), "a.txt;");
    loaded.deleteAll();

    // Longer than a list path may be, though every name in it is short
    // enough for the file system.
    std::string deep = dir.file(std::string(200, 'd'));
    // The directory must exist, so that the refusal below comes from the length of the path (over
    // 300 characters) and not from a missing parent.
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
    std::string tooLong = deep + "/" + std::string(100, 'n');
    EXPECT_FALSE(list.save(tooLong.c_str()));
    EXPECT_FALSE(testsupport::fileExists(tooLong));
}

TEST_F(MetaListTest, SearchAppendsMatchesInOrderUpToMax) {
    list.add(record("song one", 1));
    list.add(record("other", 2));
    list.add(record("song two", 3));
    list.add(record("song three", 4));
    Search* search = new Search();
    search->addRef();
    search->add(new SN_FindStr("SONG"), SEARCH_AND);
    // 0 and -1 both mean no limit, 2 stops after the second match, and 5 is more than the three
    // matches there are.
    for (int max : {0, -1, 2, 5}) {
        SCOPED_TRACE(max);
        // The result shares the records of the searched list, so it is dropped without deleteAll,
        // which would delete records that list still holds.
        MetaList result;
        list.search(search, &result, max);
        EXPECT_EQ(namesOf(&result),
                  max == 2 ? "song one;song two;" : "song one;song two;song three;");
        EXPECT_EQ(result.get(0), list.get(0));
    }
    // Source and target are the same list: the three matches are already in it, so the count stays
    // 4 instead of growing to 7.
    list.search(search, &list, 0);
    EXPECT_EQ(list.count(), 4);
    search->release();
}

TEST_F(MetaListTest, CopyMakesOwnRecordsOfTheElementClass) {
    list.add(record("a", 1));
    list.add(record("b", 2));
    CountingList copy;
    CountingMeta::made = 0;
    copy.copy(&list);
    EXPECT_EQ(CountingMeta::made, 2);
    EXPECT_EQ(namesOf(&copy), "a;b;");
    EXPECT_NE(copy.get(0), list.get(0));
    EXPECT_NE(dynamic_cast<CountingMeta*>(copy.get(0)), nullptr);
    // Copying a list onto itself or from null must leave it unchanged, not empty or double it.
    copy.copy(&copy);
    copy.copy(nullptr);
    EXPECT_EQ(copy.count(), 2);
    copy.deleteAll();
    EXPECT_EQ(copy.count(), 0);
}

TEST_F(MetaListTest, AddAllRemoveAllAndClearMoveTheSameObjects) {
    Meta* a = record("a", 1);
    Meta* b = record("b", 2);
    Meta* c = record("c", 3);
    list.add(a);
    list.add(b);
    list.add(c);
    MetaList other;
    other.add(c);
    other.add(a);
    // Elements are matched by pointer here, and removal does not delete them: a and c live on in
    // other.
    list.removeAll(&other);
    EXPECT_EQ(namesOf(&list), "b;");
    // They are appended in the order of other, c before a, not in their former order.
    list.addAll(&other);
    EXPECT_EQ(namesOf(&list), "b;c;a;");
    list.remove(c);
    EXPECT_EQ(namesOf(&list), "b;a;");
    LL plain;
    plain.add(c);
    list.addList(&plain);
    EXPECT_EQ(namesOf(&list), "b;a;c;");
    other.clear();
    EXPECT_EQ(other.count(), 0);
    // The list being walked is also the one being emptied; no element may be skipped.
    list.removeAll(&list);
    EXPECT_EQ(list.count(), 0);
    // The records are deleted by hand, which is sound only because list is empty by now: TearDown
    // calls deleteAll on it and would otherwise delete them twice.
    delete a;
    delete b;
    delete c;
}

TEST_F(MetaListTest, PrintNumbersTheRecords) {
    list.add(record("a", 1));
    list.add(record("b", 2));
    list.print();
    // Numbering starts at 0, and a blank line precedes each record.
    EXPECT_EQ(ui.printed, "\nMeta (0)\nName: a\nSize: 1\n\nMeta (1)\nName: b\nSize: 2\n");
}
