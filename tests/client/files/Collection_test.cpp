// Collections: the collection file to exact bytes, read back into the same
// own record and members, damaged files refused, the copy into the incoming
// directory under a safe name, and downloads posted with copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/files/Collection.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/client/files/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace recordbytes;
using testsupport::bytes;
using testsupport::fileExists;
using testsupport::hex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using filestest::hashBytes;
using filestest::hashOf;

// The caller owns the new record; the collection's deleteAll frees it once it has been added. An
// integer tag is passed by address, while a string tag is passed as the characters themselves.
FileMeta* member(const char* name, int size, uint8_t hashFirst) {
    FileMeta* r = new FileMeta();
    r->setName(name);
    r->setSpecialTag(ST_SIZE, &size);
    r->hash = hashOf(hashFirst);
    return r;
}
// A member's disk form: file time 0, hash, part count 0, then two tags. Name comes before Size
// because member() sets them in that order.
std::string memberDisk(const char* name, int size, uint8_t hashFirst) {
    return u32(0) + hashBytes(hashFirst) + u16(0) + u32(2) + specialStr(ST_NAME, name) +
           specialInt(ST_SIZE, size);
}

// The collection's own record: a Name and the type "Col".
std::string ownDisk() {
    // The part count of 1 announces the single part hash 0x90, matching the addPartHash call in
    // SetUp.
    return u32(0) + hashBytes(0x70) + u16(1) + hashBytes(0x90) + u32(2) +
           specialStr(ST_NAME, "best.col") + specialStr(ST_TYPE, "Col");
}

// A work queue whose messages are kept instead of run.
class KeptQueue : public MessageQ {
public:
    // The posted records are copies that dispatch only stores, so the queue has to free them
    // itself.
    ~KeptQueue() override {
        for (FileMeta* r : records)
            delete r;
    }
    std::vector<int> codes;
    std::vector<FileMeta*> records;

protected:
    // Both vectors grow together, so index i in one belongs to the same message as index i in the
    // other.
    void dispatch(MessageCode code, void* data) override {
        codes.push_back(code);
        records.push_back(static_cast<FileMeta*>(data));
    }
};

class CollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the records built below set special tags.
        initSpecialTags();
        collection.getRecord()->setName("best.col");
        collection.getRecord()->setSpecialTag(ST_TYPE, "Col");
        collection.getRecord()->hash = hashOf(0x70);
        collection.getRecord()->addPartHash(hashOf(0x90));
        collection.add(member("a.mp3", 3, 0x10));
        collection.add(member("b.avi", 9728000, 0x20));
    }
    void TearDown() override { collection.deleteAll(); }

    std::string expectedFile() {
        // The header takes 12 bytes: a 16-bit length, low byte first (0x0A = 10), and the ten
        // characters it counts. After the collection's own record, 0x0E opens the member list and
        // a 32-bit count of 2 follows.
        return bytes({0x0A, 0x00}) + "collectio2" + ownDisk() + "\x0E" + u32(2) +
               memberDisk("a.mp3", 3, 0x10) + memberDisk("b.avi", 9728000, 0x20);
    }

    CaptureUI ui;
    TempDir dir;
    Collection collection;
};

TEST_F(CollectionTest, SavedToExactBytesAndReadBack) {
    ASSERT_TRUE(collection.save(dir.file("best.col").c_str()));
    const std::string file = readFile(dir.file("best.col"));
    EXPECT_EQ(hex(file), hex(expectedFile()));
    EXPECT_EQ(hex(file.substr(0, 12)), hex(bytes({0x0A, 0x00}) + "collectio2"));

    Collection back;
    // A member already on the list tells replacing from appending: the count after load is 2, not
    // 3.
    back.add(member("stale", 1, 0x55));
    // Fetched before load, because afterwards the list no longer leads to this record and it could
    // not be freed.
    FileMeta* stale = static_cast<FileMeta*>(back.get(0));
    ASSERT_TRUE(back.load(dir.file("best.col").c_str()));
    delete stale;  // load empties the list without freeing the members
    ASSERT_EQ(back.count(), 2);
    EXPECT_STREQ(static_cast<FileMeta*>(back.get(0))->getName(), "a.mp3");
    EXPECT_STREQ(static_cast<FileMeta*>(back.get(1))->getName(), "b.avi");
    EXPECT_TRUE(static_cast<FileMeta*>(back.get(1))->hash == hashOf(0x20));
    EXPECT_STREQ(back.getRecord()->getName(), "best.col");
    EXPECT_STREQ(back.getRecord()->getSpecialString(ST_TYPE), "Col");
    EXPECT_EQ(back.getRecord()->partHashCount(), 1);
    // Saved again, the same bytes.
    ASSERT_TRUE(back.save(dir.file("again.col").c_str()));
    EXPECT_EQ(hex(readFile(dir.file("again.col"))), hex(expectedFile()));
    back.deleteAll();
}

TEST_F(CollectionTest, DamagedFilesAreRefused) {
    const std::string whole = expectedFile();
    struct Row {
        const char* what;
        std::string bytes;
        int members;  // kept on the list
    };
    // The cuts follow the layout of 12 header bytes, own record, marker and count. The own
    // record's time, hash and part count take 4 + 16 + 2 = 22 bytes, so a cut after 30 falls 8
    // bytes into its part hash. Taking 2 bytes off the end damages only the second member, so the
    // first one stays on the list.
    const std::vector<Row> rows = {
        {"empty file", "", 0},
        {"header only", whole.substr(0, 12), 0},
        {"own record cut", whole.substr(0, 12 + 30), 0},
        {"no list marker", whole.substr(0, 12 + ownDisk().size()) + "\x0F" + u32(0), 0},
        {"second member cut", whole.substr(0, whole.size() - 2), 1},
        {"member count beyond the file",
         whole.substr(0, 12 + ownDisk().size()) + "\x0E" + u32(0x7FFFFFFF), 0},
        {"error length in the header", u16(0xFFFF) + whole.substr(2), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir.file("bad.col"), row.bytes);
        Collection back;
        EXPECT_FALSE(back.load(dir.file("bad.col").c_str()));
        EXPECT_EQ(back.count(), row.members);
        // A refused load can leave members behind, as the row with 1 shows, so they are freed
        // after a failure too.
        back.deleteAll();
    }
    Collection none;
    EXPECT_FALSE(none.load(dir.file("missing.col").c_str()));
}

TEST_F(CollectionTest, FileThatCannotBeOpenedIsFalseAndLeavesNothing) {
    // Verbose output is on so that the empty text below also covers messages printed only in that
    // mode.
    ui.verbose = true;
    EXPECT_FALSE(collection.save(dir.file("no/such/dir.col").c_str()));
    EXPECT_EQ(ui.text(), "");
    EXPECT_FALSE(fileExists(dir.file("no")));
}

TEST_F(CollectionTest, DownloadAllPostsACopyOfEachMember) {
    KeptQueue queue;
    collection.downloadAll(&queue);
    // downloadAll only posts. Draining the queue here runs dispatch in this thread, so both
    // vectors are complete before they are checked.
    while (queue.process()) {
    }
    ASSERT_EQ(queue.codes, (std::vector<int>{10, 10}));
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        FileMeta* original = static_cast<FileMeta*>(collection.get(i));
        FileMeta* posted = queue.records[i];
        EXPECT_NE(posted, original) << "each download owns its own record";
        EXPECT_STREQ(posted->getName(), original->getName());
        EXPECT_TRUE(posted->hash == original->hash);
    }
    // The collection's members are untouched by the downloads' records.
    queue.records[0]->setName("changed");
    EXPECT_STREQ(static_cast<FileMeta*>(collection.get(0))->getName(), "a.mp3");
}

TEST_F(CollectionTest, SaveToIncomingUsesASafeNameAndKeepsTheRecordsName) {
    const std::string incoming = dir.file("incoming");
    // The test does not create this directory itself; setting the preference does. Without it no
    // row below could write its file, hence the ASSERT.
    preferences.setIncomingDir(incoming.c_str());
    ASSERT_TRUE(fileExists(incoming));
    struct Row {
        const char* name;
        const char* file;  // the name of the file written in incoming
    };
    // A slash, a backslash and a control character each become one underscore, so "../up.col"
    // turns into the plain file name ".._up.col". Names that cannot serve as a file name, ".." and
    // the empty one, become "_".
    for (const Row& row : {Row{"best.col", "best.col"}, Row{"../up.col", ".._up.col"},
                           Row{"a/b\\c.col", "a_b_c.col"}, Row{"..", "_"}, Row{"", "_"},
                           Row{"tab\there", "tab_here"}}) {
        SCOPED_TRACE(row.name);
        collection.getRecord()->setName(row.name);
        collection.saveToIncoming();
        EXPECT_TRUE(fileExists(incoming + "/" + row.file));
        EXPECT_STREQ(collection.getRecord()->getName(), row.name);
        EXPECT_STREQ(collection.getRecord()->getSpecialString(ST_TYPE), "Col");
    }
    // The incoming directory lies directly in dir, so "../up.col" taken literally would have
    // landed here.
    EXPECT_FALSE(fileExists(dir.file("up.col")));
}

}  // namespace
