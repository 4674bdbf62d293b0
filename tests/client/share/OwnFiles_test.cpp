// The client's own files: known by name in the base directory (with their
// ".bad" copies and save temporaries), by name pattern in the temp directory,
// and by device and inode wherever another name of them is met.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/share/OwnFiles.h"
#include "tests/support/TestSupport.h"
#include "zqmin/fs/zq_file_status.h"
#include "zqmin/fs/zq_fs.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

class OwnFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = dir.path() + "/base";
        temp = base + "/temp";
        shared = dir.path() + "/shared";
        ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
        ASSERT_EQ(mkdir(temp.c_str(), 0777), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        for (const char* name : {"pref.met", "server.met", "known.met", "pref.met.bad"})
            writeFile(base + "/" + name, name);
        // friend.met, share.dat and filters.txt do not exist yet.
        for (const char* name :
             {"pref.met", "server.met", "known.met", "friend.met", "share.dat", "filters.txt"})
            stateFiles.push_back(base + "/" + name);
        own.load(stateFiles, temp);
    }

    // Whether the file at directory/name is one of the client's own.
    bool isOwn(const std::string& directory, const std::string& name) {
        zq_file_status where;
        zq_file_status file;
        EXPECT_TRUE(zq_get_file_status(directory.c_str(), &where));
        const std::string path = directory + "/" + name;
        if (!zq_get_file_status(path.c_str(), &file)) {
            writeFile(path, "made for the test");
            EXPECT_TRUE(zq_get_file_status(path.c_str(), &file));
        }
        return own.contains(where, name.c_str(), file);
    }

    TempDir dir;
    std::string base;
    std::string temp;
    std::string shared;
    std::vector<std::string> stateFiles;
    OwnFiles own;
};

TEST_F(OwnFilesTest, StateFilesTheirCopiesAndSaveTemporariesInTheBaseDirectory) {
    struct Row {
        const char* name;
        bool own;
    } rows[] = {
        {"pref.met", true},
        {"pref.met.bad", true},
        {"server.met", true},
        {"server.met.bad", true},
        {"known.met", true},
        {"known.met.bad", true},
        // Made after the list was taken: known by name.
        {"friend.met", true},
        {"friend.met.bad", true},
        {"share.dat", true},
        {"filters.txt", true},
        {"known.met.tmp4711.3", true},
        {"pref.met.tmp12.0", true},
        {"notes.txt", false},
        {"pref.met.txt", false},
        {"Pref.met", false},
        {"xpref.met", false},
        {"default.str", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isOwn(base, row.name), row.own);
    }
}

TEST_F(OwnFilesTest, DownloadFilesInTempOnly) {
    struct Row {
        const std::string* directory;
        const char* name;
        bool own;
    } rows[] = {
        {&temp, "1.part", true},
        {&temp, "1.part.met", true},
        {&temp, "12.part.met.tmp99.1", true},
        // The description of a second download of one file, set aside.
        {&temp, "3.part.met.bad", true},
        // Where that name was taken, and a corrupt data file kept.
        {&temp, "3.part.met.2.bad", true},
        {&temp, "3.part.met.17.bad", true},
        {&temp, "4.part.bad", true},
        {&temp, "4.part.3.bad", true},
        {&temp, "other.met", true},
        {&temp, "notes.bad", false},
        {&temp, "notes.2.bad", false},
        {&temp, "3.part.met.x.bad", false},
        {&temp, "holiday.jpg", false},
        {&shared, "1.part", false},
        {&shared, "1.part.met", false},
        {&shared, "3.part.met.bad", false},
        {&shared, "pref.met", false},
        {&shared, "known.met", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(*row.directory) + "/" + row.name);
        EXPECT_EQ(isOwn(*row.directory, row.name), row.own);
    }
}

TEST_F(OwnFilesTest, AnotherNameOfAnOwnFileIsOwnToo) {
    ASSERT_EQ(link((base + "/pref.met").c_str(), (shared + "/settings.bin").c_str()), 0);
    ASSERT_EQ(link((base + "/pref.met.bad").c_str(), (shared + "/old.bin").c_str()), 0);
    EXPECT_TRUE(isOwn(shared, "settings.bin"));
    EXPECT_TRUE(isOwn(shared, "old.bin"));
    EXPECT_FALSE(isOwn(shared, "fresh.bin"));
}

TEST_F(OwnFilesTest, NothingIsOwnWithoutStateFiles) {
    OwnFiles none;
    none.load({}, "");
    zq_file_status where;
    zq_file_status file;
    ASSERT_TRUE(zq_get_file_status(base.c_str(), &where));
    ASSERT_TRUE(zq_get_file_status((base + "/pref.met").c_str(), &file));
    EXPECT_FALSE(none.contains(where, "pref.met", file));
}

}  // namespace
