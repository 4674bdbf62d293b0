// Shared directories: "share.dat" read and written to exact bytes, the
// incoming directory always on the list, duplicates dropped by replace and
// add, and a damaged file keeping the names before the damage.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "client/share/ShareList.h"
#include "framework/containers/LL.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/support/TestSupport.h"
#include "zqmin/string/zq_str.h"

namespace {

using recordbytes::str;
using recordbytes::u16;
using testsupport::fileExists;
using testsupport::hex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Compares ShareList with exact bytes: str and u16 build a share.dat, load reads it, namesOf lists
// the names held, and save's output is compared with bytes built the same way. load and replace
// both get the incoming directory as an argument and see that it is on the list, but load keeps
// duplicates where replace and add drop them. CaptureUI collects what is printed for damage or a
// failed save.
const char* const incoming = "/data/incoming";

// copyTo hands over new zq_str objects that belong to the caller, so they are deleted as they are
// taken off and the ShareList is left as it was. The loop ends at removeAt's null on an empty
// list; an empty name is still a non-null pointer and does not stop it.
std::vector<std::string> namesOf(ShareList& list) {
    LL copies;
    list.copyTo(&copies);
    std::vector<std::string> out;
    while (void* value = copies.removeAt(0)) {
        zq_str* name = static_cast<zq_str*>(value);
        out.emplace_back(name->get());
        delete name;
    }
    return out;
}

// A plain list of new names, freed with the object.
class Names {
public:
    explicit Names(std::initializer_list<const char*> names) {
        for (const char* n : names)
            list.add(new zq_str(n));
    }
    ~Names() {
        while (void* value = list.removeAt(0))
            delete static_cast<zq_str*>(value);
    }
    LL list;
};

TEST(ShareListLoad, FilesGiveTheirNamesThenTheIncomingDirectory) {
    struct Row {
        const char* what;
        std::string file;  // "share.dat"'s bytes
        std::vector<std::string> loaded;
        bool damaged;  // the debug line is printed
    };
    // A name is a 16-bit length and then its bytes. In the damaged rows the length promises 10
    // bytes and 3 follow, for example, or one byte stands where two are needed; the names read
    // before stay, incoming is still appended and the rest is given up.
    const std::vector<Row> rows = {
        {"two names without incoming", str("/a") + str("/b"), {"/a", "/b", incoming}, false},
        {"incoming read in second place",
         str("/a") + str(incoming) + str("/b"),
         {"/a", incoming, "/b"},
         false},
        {"the same name twice is kept twice", str("/a") + str("/a"), {"/a", "/a", incoming}, false},
        {"empty file", "", {incoming}, false},
        {"an empty name is a name", str(""), {"", incoming}, false},
        {"last name cut short", str("/a") + u16(10) + "/bc", {"/a", incoming}, true},
        {"a single stray byte", str("/a") + "\x05", {"/a", incoming}, true},
        {"the error length 0xFFFF", str("/a") + u16(0xFFFF) + "xx", {"/a", incoming}, true},
        {"names differing in case both kept", str("/A") + str("/a"), {"/A", "/a", incoming}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        CaptureUI ui;
        ui.verbose = true;
        writeFile(dir.file("share.dat"), row.file);
        ShareList list;
        list.load(dir.file("share.dat").c_str(), incoming);
        EXPECT_EQ(namesOf(list), row.loaded);
        EXPECT_EQ(ui.text(), row.damaged ? "Error loading shared directory list.\n" : "");
    }
}

TEST(ShareListLoad, MissingFileGivesIncomingAloneAndPrintsNothing) {
    TempDir dir;
    CaptureUI ui;
    ui.verbose = true;
    ShareList list;
    list.load(dir.file("share.dat").c_str(), incoming);
    EXPECT_EQ(namesOf(list), std::vector<std::string>{incoming});
    EXPECT_EQ(ui.text(), "");
}

TEST(ShareListLoad, DamageIsReportedOnlyInVerboseMode) {
    TempDir dir;
    CaptureUI ui;
    // A length of 3 with no bytes after it, so the file is damaged; ui.verbose keeps its default,
    // and the names come out as they would in verbose mode.
    writeFile(dir.file("share.dat"), str("/a") + u16(3));
    ShareList list;
    list.load(dir.file("share.dat").c_str(), incoming);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"/a", incoming}));
    EXPECT_EQ(ui.text(), "");
}

TEST(ShareListSave, WritesEveryNameInOrderAndLoadsBackTheSame) {
    TempDir dir;
    writeFile(dir.file("share.dat"), str("/a") + str("/b"));
    ShareList list;
    list.load(dir.file("share.dat").c_str(), incoming);
    ASSERT_TRUE(list.save(dir.file("share.dat").c_str()));
    // load appended incoming to the list, so saving writes a third name that the file did not
    // have. Loading that file again finds it there and does not append it twice.
    EXPECT_EQ(hex(readFile(dir.file("share.dat"))), hex(str("/a") + str("/b") + str(incoming)));

    ShareList again;
    again.load(dir.file("share.dat").c_str(), incoming);
    EXPECT_EQ(namesOf(again), namesOf(list));
}

TEST(ShareListSave, FailedSaveLeavesThePreviousFileAndSaysSo) {
    TempDir dir;
    CaptureUI ui;
    ui.verbose = true;
    ShareList list;
    list.add("/a");
    // No directory of that name: nothing can be written there.
    EXPECT_FALSE(list.save(dir.file("missing/share.dat").c_str()));
    EXPECT_EQ(ui.text(), "**ZQ error in ShareList::save()\n");

    writeFile(dir.file("share.dat"), str("/old"));
    // Mode 0500 forbids an ordinary user new or renamed entries in the directory, while share.dat
    // itself stays writable. A save is refused here only if it works through a new entry, and then
    // the old bytes must be untouched.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    bool refused = !list.save(dir.file("share.dat").c_str());
    // The mode is put back before the checks, so that the temporary directory can be removed
    // whatever the outcome.
    chmod(dir.path().c_str(), 0700);
    if (refused) {  // (root may write anyway)
        EXPECT_EQ(readFile(dir.file("share.dat")), str("/old"));
    }
    EXPECT_FALSE(fileExists(dir.file("missing")));
}

TEST(ShareListReplace, DuplicatesDroppedAndIncomingKeptInItsPlace) {
    struct Row {
        const char* what;
        std::vector<const char*> given;
        std::vector<std::string> result;
    };
    const std::vector<Row> rows = {
        {"incoming appended", {"/a", "/b"}, {"/a", "/b", incoming}},
        {"duplicate kept once", {"/a", "/a", "/b"}, {"/a", "/b", incoming}},
        {"incoming in second place stays there", {"/a", incoming, "/b"}, {"/a", incoming, "/b"}},
        {"empty list", {}, {incoming}},
        {"case differs: two names", {"/a", "/A"}, {"/a", "/A", incoming}},
        {"no path normalisation", {"/a", "/a/"}, {"/a", "/a/", incoming}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ShareList list;
        // "/old" is in no expected result, so a replace that added to the list instead of emptying
        // it would fail.
        list.add("/old");
        Names given({});
        for (const char* n : row.given)
            given.list.add(new zq_str(n));
        list.replace(&given.list, incoming);
        EXPECT_EQ(namesOf(list), row.result);
        // The given list keeps its own names.
        EXPECT_EQ(given.list.count(), int(row.given.size()));
    }
}

TEST(ShareListEdits, AddRemoveClearAndCopy) {
    ShareList list;
    EXPECT_TRUE(list.add("/a"));
    EXPECT_FALSE(list.add("/a"));
    EXPECT_TRUE(list.add("/b"));
    EXPECT_TRUE(list.add("/c"));
    EXPECT_FALSE(list.add(nullptr));
    EXPECT_TRUE(list.remove("/b"));
    EXPECT_FALSE(list.remove("/b"));
    EXPECT_FALSE(list.remove("/A"));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"/a", "/c"}));

    ShareList other;
    other.add("/c");
    other.add("/z");
    // The target already has "/c", so just "/a" is added, behind "/z". Copying the list to itself
    // finds both names present and adds nothing.
    list.copyTo(&other);
    EXPECT_EQ(namesOf(other), (std::vector<std::string>{"/c", "/z", "/a"}));
    list.copyTo(&list);
    EXPECT_EQ(list.count(), 2);

    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(other.count(), 3);
}

}  // namespace
