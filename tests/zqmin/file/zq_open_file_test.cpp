/*
 * Opens real files in a directory of each test's own and compares what zq_open_file and
 * zq_open_regular_file give with what stat, fcntl and readFile report. The open helper puts the
 * result in a unique_ptr, so ending or resetting the pointer closes the descriptor, and contents
 * are read back only after that. fdOf reaches the descriptor under the file object for checks on
 * its flags. The umask belongs to the whole process, so the test that changes it puts it back at
 * once.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_unix_file_class.h"
#include "zqmin/fs/zq_file_status.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The std::string parameter is what selects this overload. A call with a plain char pointer would
// match the system's open from fcntl.h and give an int.
std::unique_ptr<zq_file> open(const std::string& path, int flags) {
    return std::unique_ptr<zq_file>(zq_open_file(path.c_str(), flags));
}

// The cast is unchecked: f must be non-null and really be a zq_unix_file_class.
int fdOf(zq_file* f) {
    return static_cast<zq_unix_file_class*>(f)->get_fd();
}

}  // namespace

// A row gets its own directory, so no row sees another's file. The ASSERT on the open ends the
// whole test, so rows after a mismatch do not run.
TEST(ZqOpenFile, FlagCombinations) {
    struct Row {
        int flags;
        bool existing;      // the file holds "old" before the open
        bool opens;         // a file comes back
        bool exists;        // the file exists afterwards
        std::string after;  // its contents after writing "new" (when it opened)
        // Compared only when the file opened; in rows that fail to open it has no effect.
        bool canRead;
    } rows[] = {
        {ZQ_READ, false, false, false, "", false},
        {ZQ_READ, true, true, true, "old", true},
        {ZQ_WRITE, false, true, true, "new", false},
        {ZQ_WRITE, true, true, true, "new", false},  // overwrites from the start
        {ZQ_WRITE | ZQ_TRUNCATE, true, true, true, "new", false},
        {ZQ_WRITE | ZQ_APPEND, true, true, true, "oldnew", false},
        {ZQ_WRITE | ZQ_APPEND | ZQ_TRUNCATE, true, true, true, "new", false},
        {ZQ_READ | ZQ_WRITE, true, true, true, "new", true},
        {ZQ_READ | ZQ_WRITE | ZQ_APPEND, true, true, true, "oldnew", true},
        {0, false, true, true, "", true},  // neither: read-only, created when missing
        {ZQ_APPEND, true, true, true, "old", true},
        // Emptying a file that is opened for neither reading nor writing.
        {ZQ_TRUNCATE, true, false, true, "old", false},
        {ZQ_TRUNCATE, false, false, false, "", false},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(i++) + " flags " + std::to_string(r.flags));
        TempDir dir;
        std::string path = dir.file("f");
        if (r.existing)
            writeFile(path, "old");
        auto f = open(path, r.flags);
        ASSERT_EQ(f != nullptr, r.opens);
        if (f) {
            int fdflags = fcntl(fdOf(f.get()), F_GETFD);
            EXPECT_TRUE(fdflags & FD_CLOEXEC);
            // The result is ignored because read-only rows must refuse this write. Their contents
            // show it: ZQ_READ on an existing file still holds "old" afterwards.
            f->write("new", 3);
            f->seek(0);
            char c;
            int got = f->read(&c, 1);
            // End of file counts as readable. With flags 0 on a new file the write is refused, the
            // file is empty and read gives 0, which passes; a write-only descriptor gives a
            // negative result.
            EXPECT_EQ(got >= 0, r.canRead) << "read returned " << got;
            f.reset();
        }
        EXPECT_EQ(fileExists(path), r.exists);
        if (r.exists) {
            EXPECT_EQ(readFile(path), r.after);
        }
    }
}

TEST(ZqOpenFile, NewFilesGetMode0666UnderTheUmask) {
    TempDir dir;
    mode_t old = umask(022);
    auto f = open(dir.file("a"), ZQ_WRITE);
    // Restored before the first ASSERT, which could leave the test with the changed mask. The
    // expected mode is 0666 with the bits of 022 removed, 0644.
    umask(old);
    ASSERT_NE(f, nullptr);
    struct stat st;
    ASSERT_EQ(stat(dir.file("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(ZqOpenFile, ConvertsProgramPaths) {
    TempDir dir;
    writeFile(dir.file("b"), "xyz");
    // Taken literally, this would name a file beside the directory, with a backslash in its name.
    // Only a conversion to "/" reaches the three bytes of "b".
    std::string backslashed = dir.path() + "\\b";
    auto f = open(backslashed, ZQ_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), 3);
}

TEST(ZqOpenFile, PathsThatDoNotFitAreRefusedNotCut) {
    TempDir dir;
    // A 255-byte converted path still opens; one byte more would be cut to
    // a different name, so the open fails instead.
    std::string base = dir.path() + "/";
    // The padding fills the path to 255 bytes in total: a base of 20 bytes gets 235 letters.
    std::string fits = base + std::string(255 - base.size(), 'a');
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_LT(255 - base.size(), 256u);  // a legal single name on every file system here
    auto f = open(fits, ZQ_WRITE);
    ASSERT_NE(f, nullptr);
    f.reset();
    // At 256 bytes the last name is still short enough for the file system, so the refusal has to
    // come from the path length. Cut to 255 bytes, it would name the file just created.
    std::string tooLong = fits + "b";
    EXPECT_EQ(open(tooLong, ZQ_WRITE), nullptr);
    EXPECT_FALSE(fileExists(tooLong));
    EXPECT_EQ(readFile(fits), "");  // the cut name was not touched
}

TEST(ZqUnixFile, SeekSizeTellAndClose) {
    TempDir dir;
    auto f = open(dir.file("c"), ZQ_READ | ZQ_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write("abcdef", 6), 6);
    EXPECT_EQ(f->tell(), 6);
    EXPECT_EQ(f->seek(2), 2);
    EXPECT_EQ(f->size(), 6);
    EXPECT_EQ(f->tell(), 2);  // size() puts the position back
    // Eight bytes are asked for, but from position 2 only four of the six are left; the next read
    // is at the end and gives 0.
    char b[8];
    EXPECT_EQ(f->read(b, 8), 4);
    EXPECT_EQ(std::string(b, 4), "cdef");
    EXPECT_EQ(f->read(b, 8), 0);
    // The number has to be taken while the object lives. No other file may be opened between the
    // reset and the fcntl, or the number could be in use again.
    int fd = fdOf(f.get());
    f.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the destructor closed it
}

TEST(ZqUnixFile, FailuresReturnTheSystemResult) {
    TempDir dir;
    writeFile(dir.file("r"), "abc");
    auto f = open(dir.file("r"), ZQ_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write("x", 1), -1);
}

TEST(ZqOpenRegularFile, OpensOnlyRegularFilesNeverWaitsAndTakesTheNameAsItIs) {
    TempDir dir;
    writeFile(dir.file("plain"), "plain bytes");
    ASSERT_EQ(mkdir(dir.file("x").c_str(), 0777), 0);
    writeFile(dir.file("x/y.txt"), "the subdirectory's");
    // A backslash is an ordinary character in a POSIX name, so this is a different file from
    // x/y.txt. The differing contents show which of the two was opened.
    writeFile(dir.file("x\\y.txt"), "the backslash name's");
    ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("alias").c_str()), 0);
    // A FIFO without a writer: a blocking open would never return.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);

    struct Row {
        std::string path;
        bool opens;
        bool regular;  // as the open descriptor says
        std::string contents;
    } rows[] = {
        {dir.file("plain"), true, true, "plain bytes"},
        {dir.file("x\\y.txt"), true, true, "the backslash name's"},
        {dir.file("x/y.txt"), true, true, "the subdirectory's"},
        {dir.file("alias"), true, true, "plain bytes"},
        {dir.file("fifo"), false, false, ""},
        {dir.file("zero"), false, false, ""},
        {"/dev/null", false, false, ""},
        {dir.path(), false, false, ""},
        {dir.file("missing"), false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        zq_file_status status;
        std::unique_ptr<zq_file> file(zq_open_regular_file(row.path.c_str(), &status));
        ASSERT_EQ(file != nullptr, row.opens);
        // Checked for refused paths too: the status must say "not regular" even when no file comes
        // back.
        EXPECT_EQ(status.is_regular != 0, row.regular);
        if (!file)
            continue;
        EXPECT_EQ(status.size64, int64_t(row.contents.size()));
        // Reads of the file wait as usual again.
        EXPECT_EQ(fcntl(fdOf(file.get()), F_GETFL) & O_NONBLOCK, 0);
        // Sized from the expected contents, which the size64 check has just compared with the
        // file, so readAll has exactly the file's bytes to fetch.
        std::string got(row.contents.size(), '\0');
        file->readAll(&got[0], unsigned(got.size()));
        EXPECT_EQ(got, row.contents);
    }
    EXPECT_EQ(zq_open_regular_file(nullptr), nullptr);
}
