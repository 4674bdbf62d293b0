/*
 * Saves small files, makes chosen system steps fail, and checks both the saved contents and the
 * names left in the directory. A save either puts the complete new contents under the target name
 * or leaves the old file as it was, with no temporary beside it. Faults are armed with zq_fail_nth
 * before the call under test and stay in shared state, so they must be cleared before later work.
 * The last tests cover the names of temporaries: how they are recognised, split, and removed after
 * an interrupted save.
 */
#include "zqmin/file/zq_save_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_fault_injection.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Names come in the order readdir gives them, which is not sorted. A caller that expects more than
// one name must sort before comparing.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            out.push_back(n);
    }
    closedir(d);
    return out;
}

// The test framework builds a new fixture for each test, so dir starts afresh. TearDown also runs
// after an ASSERT has left a test early, which keeps an armed fault from reaching the next test.
class ZqSaveFile : public ::testing::Test {
protected:
    void TearDown() override { zq_clear_faults(); }
    TempDir dir;
};

}  // namespace

TEST_F(ZqSaveFile, ReplacesTheOldFile) {
    std::string path = dir.file("server.met");
    writeFile(path, "old contents");
    ASSERT_TRUE(zq_save_file(path.c_str(), "new", 3, 0666));
    EXPECT_EQ(readFile(path), "new");
    // The listing would also show a temporary that had not been renamed or removed.
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"server.met"});
}

TEST_F(ZqSaveFile, ModeIsTheOneGiven) {
    mode_t old = umask(022);
    std::string secret = dir.file("pref.met");
    std::string plain = dir.file("known.met");
    writeFile(secret, "x");
    chmod(secret.c_str(), 0644);  // an old file readable by others
    // Both results are kept and checked later, so that a failed ASSERT cannot skip restoring the
    // umask. The first file had mode 0644 and must end as 0600: the argument decides, not the file
    // being replaced. For the second, 0666 under 022 gives 0644.
    bool a = zq_save_file(secret.c_str(), "s", 1, 0600);
    bool b = zq_save_file(plain.c_str(), "p", 1, 0666);
    umask(old);
    ASSERT_TRUE(a && b);
    struct stat st;
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// One row for each step that can fail: writing the data, flushing it, and renaming it over the
// target. The old contents must survive all three.
TEST_F(ZqSaveFile, EveryFailedStepKeepsTheOldFile) {
    struct Row {
        zq_fault_op op;
        int k;
    } rows[] = {{zq_fault_op::write, 1}, {zq_fault_op::fsync, 1}, {zq_fault_op::rename, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.op));
        std::string path = dir.file("friend.met");
        writeFile(path, "previous");
        // Here k is 1, so the very first call of that operation in the save fails.
        zq_fail_nth(r.op, r.k);
        EXPECT_FALSE(zq_save_file(path.c_str(), "replacement", 11, 0666));
        zq_clear_faults();
        EXPECT_EQ(readFile(path), "previous");
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"friend.met"})
            << "no temporary may be left behind";
    }
}

TEST_F(ZqSaveFile, TheKthCallFailsAndOnlyThatOne) {
    std::string path = dir.file("share.dat");
    // The count runs on across saves. Each of these short saves makes one write, so the second
    // save meets the fault.
    zq_fail_nth(zq_fault_op::write, 2);
    EXPECT_TRUE(zq_save_file(path.c_str(), "one", 3, 0666));   // call 1
    EXPECT_FALSE(zq_save_file(path.c_str(), "two", 3, 0666));  // call 2 fails
    EXPECT_TRUE(zq_save_file(path.c_str(), "six", 3, 0666));   // disarmed again
    EXPECT_EQ(readFile(path), "six");
}

TEST_F(ZqSaveFile, WriterFormAndItsErrors) {
    std::string path = dir.file("known.met");
    ASSERT_TRUE(zq_save_file(path.c_str(), 0666, [](zq_file* f) {
        f->write_8(0x0E);
        zq_write_string("abc", f);
    }));
    // 0e is the byte from write_8, 03 00 is the string's length as 16 bits with the low byte
    // first, and 61 62 63 is "abc".
    EXPECT_EQ(testsupport::hex(readFile(path)), "0e 03 00 61 62 63");
    // A record writer that fails part-way leaves the saved file as it was.
    EXPECT_THROW(zq_save_file(path.c_str(), 0666,
                              [](zq_file* f) {
                                  // One byte is already written when the error is thrown, so the
                                  // save is abandoned with partial output. The error must pass
                                  // through zq_save_file to the caller, and the earlier six bytes
                                  // must remain.
                                  f->write_8(1);
                                  ZQ_ERROR("write string error");
                              }),
                 zq_err);
    EXPECT_EQ(testsupport::hex(readFile(path)), "0e 03 00 61 62 63");
    EXPECT_EQ(names(dir.path()).size(), 1u);
}

TEST_F(ZqSaveFile, MissingDirectoryFails) {
    EXPECT_FALSE(zq_save_file(dir.file("no/such").c_str(), "x", 1, 0666));
}

// This test does not use the fixture, so it has to clear the faults itself.
TEST(ZqFaultInjection, DescriptorFileWritesFailToo) {
    TempDir dir;
    zq_file* f = zq_open_file(dir.file("w").c_str(), ZQ_WRITE);
    ASSERT_NE(f, nullptr);
    zq_fail_nth(zq_fault_op::write, 2);
    EXPECT_EQ(f->write("a", 1), 1);
    // The failed write must add nothing and leave the position alone, so "c" lands right after "a"
    // and the file ends as "ac".
    EXPECT_EQ(f->write("b", 1), -1);
    EXPECT_EQ(f->write("c", 1), 1);
    zq_clear_faults();
    delete f;
    EXPECT_EQ(readFile(dir.file("w")), "ac");
}

// A temporary is the target's name, ".tmp", digits, a dot and digits, with nothing after them. A
// null target accepts any non-empty target name. In "a.tmp1.tmp2.3" the last ".tmp" is the one
// that counts, so the target is "a.tmp1".
TEST(ZqSaveTemporary, NamesOfTheTemporaryASaveWrites) {
    struct Row {
        const char* name;
        const char* target;
        bool temporary;
    } rows[] = {
        {"pref.met.tmp123.0", "pref.met", true},
        {"pref.met.tmp1.42", nullptr, true},
        {"7.part.met.tmp99.7", "7.part.met", true},
        {"7.part.met.tmp99.7", "pref.met", false},
        {"pref.met", "pref.met", false},
        {"pref.met.tmp", "pref.met", false},
        {"pref.met.tmp12", "pref.met", false},
        {"pref.met.tmp12.", "pref.met", false},
        {"pref.met.tmpx.1", "pref.met", false},
        {"pref.met.tmp1.2x", "pref.met", false},
        {".tmp1.2", nullptr, false},
        {"a.tmp1.tmp2.3", "a.tmp1", true},
        {"xpref.met.tmp1.2", "pref.met", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zq_is_save_temporary(row.name, row.target), row.temporary)
            << row.name << " / " << (row.target ? row.target : "(any)");
}

TEST(ZqSaveTemporary, ATemporarySplitsIntoItsTargetAndProcessId) {
    // Marker values: a refused name must leave both outputs as they were. At the last call target
    // still holds the result of the first split and pid that of the second, since the second
    // passed null for the target.
    std::string target = "untouched";
    std::string pid = "untouched";
    EXPECT_TRUE(zq_split_save_temporary("a.tmp1.tmp23.4", &target, &pid));
    EXPECT_EQ(target, "a.tmp1");
    EXPECT_EQ(pid, "23");
    EXPECT_TRUE(zq_split_save_temporary("7.part.met.tmp99.7", nullptr, &pid));
    EXPECT_EQ(pid, "99");
    EXPECT_FALSE(zq_split_save_temporary("pref.met.tmp12.", &target, &pid));
    EXPECT_EQ(target, "a.tmp1");
    EXPECT_EQ(pid, "99");
}

TEST_F(ZqSaveFile, LeftoversOfInterruptedSavesOfOneFileAreRemoved) {
    const std::string target = dir.path() + "/pref.met";
    writeFile(target, "saved");
    writeFile(target + ".tmp4242.0", "half");
    writeFile(target + ".tmp17.3", "half");
    // The two names that must stay: one belongs to another target, and the other has no digits
    // after ".tmp".
    writeFile(dir.path() + "/known.met.tmp4242.1", "other file's");
    writeFile(dir.path() + "/pref.met.tmp-notes", "user's");
    zq_remove_save_temporaries({target.c_str()});
    std::vector<std::string> left = names(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"known.met.tmp4242.1", "pref.met", "pref.met.tmp-notes"}));
    EXPECT_EQ(readFile(target), "saved");
}
