/*
 * Exercises file status, directory listing, path building and resolving, deletion, sorting and
 * free space against real directories, links and FIFOs. Many tests fill an output with a marker
 * first, so that a value which was cleared can be told from one never touched. In a listing, files
 * and statuses run in parallel by index when statuses are asked for, and several tests rely on
 * that. InDirectory changes the current directory of the whole process, so it is declared after
 * the TempDir it enters and leaves it first.
 */
#include "zqmin/fs/zq_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// Copies to std::string so that lists compare by value and print readably when a check fails. The
// order is kept.
std::vector<std::string> names(const std::vector<zq_str>& list) {
    std::vector<std::string> out;
    for (const zq_str& s : list)
        out.emplace_back(s.get());
    return out;
}

// Takes a copy, so the caller's list keeps its order. Used where the order of directory entries is
// not fixed.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Runs a block in another current directory and comes back.
class InDirectory {
public:
    // The place to return to is read before the change. A failed chdir is reported but does not
    // stop the test.
    explicit InDirectory(const std::string& path) {
        char buffer[4096];
        old = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    // Runs on every way out of the block, including an early return from an ASSERT.
    ~InDirectory() { EXPECT_EQ(chdir(old.c_str()), 0); }

private:
    std::string old;
};

TEST(zq_fs, StatusTellsDirectoriesFromFilesAndKeepsTheWholeSize) {
    TempDir dir;
    writeFile(dir.file("f"), "hello");
    zq_file_status st;
    // Set to 1 beforehand so that the 0 expected below must have been written by the call.
    st.is_directory = 1;
    ASSERT_TRUE(zq_get_file_status(dir.file("f").c_str(), &st));
    EXPECT_EQ(st.is_directory, 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(st.size64, 5);
    EXPECT_GT(st.modified, 0);

    ASSERT_TRUE(zq_get_file_status(dir.path().c_str(), &st));
    EXPECT_EQ(st.is_directory, 1);

    st.is_directory = 1;
    EXPECT_FALSE(zq_get_file_status(dir.file("missing").c_str(), &st));
    EXPECT_EQ(st.is_directory, 0);  // cleared in every case
}

TEST(zq_fs, StatusOfAFileOfTwoGigabytesOrMoreKeepsTheTrueSize) {
    TempDir dir;
    std::string path = dir.file("big");
    writeFile(path, "");
    // A sparse file: no space is used.
    ASSERT_EQ(truncate(path.c_str(), 0x80000001LL), 0);
    zq_file_status st;
    ASSERT_TRUE(zq_get_file_status(path.c_str(), &st));
    // 0x80000001 is 2147483649, two more than a signed 32-bit int can hold. Its low 32 bits read
    // as a signed int are -2147483647, so callers that need the real size must use size64.
    EXPECT_EQ(st.size64, 0x80000001LL);
    EXPECT_LT(st.size, 0);  // the 32-bit form cannot hold it
}

TEST(zq_fs, ListingSplitsFilesFromDirectoriesWithStatusesForFiles) {
    TempDir dir;
    writeFile(dir.file("a"), "abc");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    zq_dir_listing listing;
    // The last argument asks for statuses. They are kept for files alone: one entry here, although
    // there are three directories.
    ASSERT_TRUE(zq_list_directory(dir.path().c_str(), &listing, true));
    EXPECT_EQ(names(listing.files), (std::vector<std::string>{"a"}));
    EXPECT_EQ(sorted(names(listing.subdirectories)), (std::vector<std::string>{".", "..", "d"}));
    ASSERT_EQ(listing.statuses.size(), 1u);
    EXPECT_EQ(listing.statuses[0].size, 3);
    EXPECT_EQ(listing.statuses[0].is_directory, 0);

    zq_dir_listing plain;
    ASSERT_TRUE(zq_list_directory(dir.path().c_str(), &plain, false));
    EXPECT_EQ(names(plain.files), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(plain.statuses.empty());
}

TEST(zq_fs, ListingAppendsAndAMissingDirectoryLeavesTheListingAlone) {
    TempDir dir;
    writeFile(dir.file("x"), "");
    zq_dir_listing listing;
    // An entry from before the call shows that a failed listing adds and removes nothing, and that
    // a successful one appends after it.
    listing.files.emplace_back("kept");
    EXPECT_FALSE(zq_list_directory(dir.file("missing").c_str(), &listing, true));
    EXPECT_EQ(names(listing.files), (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(listing.subdirectories.empty());
    ASSERT_TRUE(zq_list_directory(dir.path().c_str(), &listing, false));
    EXPECT_EQ(names(listing.files), (std::vector<std::string>{"kept", "x"}));
}

TEST(zq_fs, AnUnreadableDirectoryIsStillListedAsADirectory) {
    TempDir dir;
    std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0777), 0);
    // With no permissions the directory cannot be opened, but its type can still be read through
    // the parent. Telling directories apart by trying to open them would put this one among the
    // files.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    zq_dir_listing listing;
    ASSERT_TRUE(zq_list_directory(dir.path().c_str(), &listing, true));
    chmod(locked.c_str(), 0700);
    EXPECT_TRUE(listing.files.empty());
    EXPECT_EQ(sorted(names(listing.subdirectories)),
              (std::vector<std::string>{".", "..", "locked"}));
}

TEST(zq_fs, ADanglingLinkIsAFileWithAnEmptyStatus) {
    TempDir dir;
    // The link's target does not exist, so no status can be read through it. A zeroed status must
    // still be added, or the later entries of files and statuses would no longer match by index.
    ASSERT_EQ(symlink("nowhere", dir.file("link").c_str()), 0);
    zq_dir_listing listing;
    ASSERT_TRUE(zq_list_directory(dir.path().c_str(), &listing, true));
    EXPECT_EQ(names(listing.files), (std::vector<std::string>{"link"}));
    ASSERT_EQ(listing.statuses.size(), 1u);
    EXPECT_EQ(listing.statuses[0].size, 0);
    EXPECT_EQ(listing.statuses[0].modified, 0);
}

TEST(zq_fs, MakePathCreatesEachMissingPartAndRefusesAFileInTheWay) {
    TempDir dir;
    InDirectory here(dir.path());
    // Both parts are new, and the separator at the end must not count as an empty third part.
    EXPECT_TRUE(zq_make_path("t1/t2/"));
    zq_file_status st;
    ASSERT_TRUE(zq_get_file_status("t1/t2", &st));
    EXPECT_EQ(st.is_directory, 1);
    EXPECT_TRUE(zq_make_path("t1/t2/t3"));  // existing parts are fine
    ASSERT_TRUE(zq_get_file_status("t1/t2/t3", &st));
    EXPECT_EQ(st.is_directory, 1);

    writeFile("plain", "");
    // "plain" exists but is a file, so nothing can be created below it. An empty path is refused
    // as well.
    EXPECT_FALSE(zq_make_path("plain/sub"));
    EXPECT_FALSE(zq_make_path(""));

    // A leading separator is never a part of its own.
    std::string absolute = dir.path() + "/x/y";
    EXPECT_TRUE(zq_make_path(absolute.c_str()));
    ASSERT_TRUE(zq_get_file_status(absolute.c_str(), &st));
    EXPECT_EQ(st.is_directory, 1);
}

TEST(zq_fs, NewDirectoriesGetEveryPermissionTheMaskAllows) {
    TempDir dir;
    mode_t old = umask(022);
    bool made = zq_make_directory(dir.file("m").c_str());
    // Put back before the ASSERT can leave the test. 0777 under the mask 022 gives 0755.
    umask(old);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(stat(dir.file("m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(zq_make_directory(dir.file("m").c_str()));  // exists already
}

TEST(zq_fs, DeleteFileRemovesOnlyWhatItsWholePathNames) {
    TempDir dir;
    writeFile(dir.file("gone"), "x");
    EXPECT_TRUE(zq_delete_file(dir.file("gone").c_str()));
    EXPECT_FALSE(testsupport::fileExists(dir.file("gone")));
    EXPECT_FALSE(zq_delete_file(dir.file("gone").c_str()));

    // A path that does not fit the conversion buffer is refused, not cut:
    // its first 255 bytes name the file "victim".
    InDirectory here(dir.path());
    std::string prefix = "victim";
    writeFile(prefix, "keep");
    // Two bytes of "./", 247 slashes and the six of "victim" make 255. Repeated slashes count as
    // one, so these bytes name the file in the current directory.
    std::string cut = "./" + std::string(255 - 2 - prefix.size(), '/') + prefix;
    ASSERT_EQ(cut.size(), 255u);
    // The full name does not exist, so false alone would prove little. The check that "victim" is
    // still there shows that the path was not cut.
    EXPECT_FALSE(zq_delete_file((cut + "_past_the_buffer").c_str()));
    EXPECT_TRUE(testsupport::fileExists(prefix));
}

TEST(zq_fs, CurrentDirectoryAndFullPathsAreResolved) {
    TempDir dir;
    zq_str real;
    // The temporary directory may itself be reached through a link, so the expected paths are
    // built from its resolved form. The current directory is reported in that form too.
    ASSERT_TRUE(zq_full_path(dir.path().c_str(), &real));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    InDirectory here(dir.path());
    zq_str cwd;
    ASSERT_TRUE(zq_get_current_directory(&cwd));
    EXPECT_EQ(std::string(cwd.get()), std::string(real.get()));

    zq_str full;
    ASSERT_TRUE(zq_full_path("sub/../sub/.", &full));
    EXPECT_EQ(std::string(full.get()), std::string(real.get()) + "/sub");
    ASSERT_EQ(symlink("sub", "link"), 0);
    // The result is the directory the link points to, not the link's own name.
    ASSERT_TRUE(zq_full_path("link", &full));
    EXPECT_EQ(std::string(full.get()), std::string(real.get()) + "/sub");

    // Moves on from the directory that the guard entered. The guard still returns to the one it
    // saved at the start.
    EXPECT_TRUE(zq_change_directory("sub"));
    ASSERT_TRUE(zq_get_current_directory(&cwd));
    EXPECT_EQ(std::string(cwd.get()), std::string(real.get()) + "/sub");
    EXPECT_FALSE(zq_change_directory("no-such-directory"));
}

TEST(zq_fs, FullPathThatCannotBeResolvedIsEmptyAndFalse) {
    TempDir dir;
    // The old text must be replaced by an empty string on failure, so a caller cannot mistake it
    // for a result.
    zq_str full("old");
    EXPECT_FALSE(zq_full_path(dir.file("missing/x").c_str(), &full));
    EXPECT_STREQ(full.get(), "");
}

TEST(zq_fs, CurrentDirectoryThatNoLongerExistsIsEmptyAndFalse) {
    TempDir dir;
    std::string gone = dir.file("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0777), 0);
    InDirectory here(gone);
    // The process stays in the removed directory, which no longer has a path, so asking for the
    // current directory has to fail.
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    zq_str cwd("old");
    EXPECT_FALSE(zq_get_current_directory(&cwd));
    EXPECT_STREQ(cwd.get(), "");
    ASSERT_EQ(mkdir(gone.c_str(), 0777), 0);  // so the guard can come back through it
}

// cwd and path are given below the temporary directory; want is the complete text expected.
struct RelativeCase {
    const char* cwd;
    const char* path;
    const char* want;
};

TEST(zq_fs, RelativePathsFromTheCurrentDirectory) {
    TempDir dir;
    for (const char* d : {"a", "a/b", "a/b/c", "a/bc", "a/x", "ab"})
        ASSERT_EQ(mkdir(dir.file(d).c_str(), 0777), 0);
    writeFile(dir.file("a/x/f.txt"), "");
    // Shared leading bytes count only up to a whole name. From a/b to a/bc the texts agree through
    // "a/b", but that ends inside "bc", so the common directory is "a" and the answer is "../bc".
    // From a/b/c to a/x/f.txt the common part is again "a", two levels up. Going to the parent
    // itself gives "../" with its separator.
    const RelativeCase cases[] = {
        {"a", "a/b/c", "b/c"},    {"a/b/c", "a/x/f.txt", "../../x/f.txt"},
        {"a/b", "a/x", "../x"},   {"a/b", "a", "../"},
        {"a/b", "a/b", "."},       // the current directory itself
        {"a/b", "a/bc", "../bc"},  // shared bytes end inside a name
        {"a/bc", "a/b", "../b"},  {"a", "ab", "../ab"},
        {"ab", "a/b", "../a/b"},
    };
    for (const RelativeCase& c : cases) {
        // Made anew for each case and ended with it, so the process is back at its starting
        // directory before the next one.
        InDirectory here(dir.file(c.cwd));
        std::string path = dir.file(c.path);
        zq_str out;
        zq_relative_path(path.c_str(), &out);
        EXPECT_STREQ(out.get(), c.want) << "from " << c.cwd << " to " << c.path;
    }
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

TEST(zq_fs, SplitPathLeavesAbsentPartsUnchanged) {
    // The markers D and E remain where a path has no directory or no extension. An empty part
    // differs from an absent one: "/top." has a separator and a dot, so both become empty. A dot
    // counts only after the last separator, so "a.b/c" has no extension. The name is set in each
    // case, even to an empty string.
    const SplitCase cases[] = {
        {"dir/name.tar.gz", "dir", "name.tar", "gz"},
        {"name", "D", "name", "E"},
        {"a.b/c", "a.b", "c", "E"},
        {"a\\b\\c.txt", "a\\b", "c", "txt"},
        {"/top.", "", "top", ""},
        {"x/.hidden", "x", "", "hidden"},
        {"", "D", "", "E"},
    };
    for (const SplitCase& c : cases) {
        zq_str directory("D"), name("N"), extension("E");
        EXPECT_TRUE(zq_split_path(c.path, &directory, &name, &extension));
        EXPECT_STREQ(directory.get(), c.directory) << c.path;
        EXPECT_STREQ(name.get(), c.name) << c.path;
        EXPECT_STREQ(extension.get(), c.extension) << c.path;
    }
    // An output may be the path itself.
    zq_str path("dir/name.ext");
    zq_str extension;
    // The directory is written over the text being split, so the extension must not be read from
    // the changed text. The null says that the name is not wanted.
    zq_split_path(path, &path, nullptr, &extension);
    EXPECT_STREQ(path.get(), "dir");
    EXPECT_STREQ(extension.get(), "ext");
}

TEST(zq_fs, UnifySeparatorChangesOnlyTheBackslash) {
    EXPECT_EQ(zq_unify_separator('\\'), '/');
    EXPECT_EQ(zq_unify_separator('/'), '/');
    EXPECT_EQ(zq_unify_separator('a'), 'a');
    EXPECT_EQ(zq_unify_separator('\0'), '\0');
}

// Sets just the four fields that sorting can use as keys; the others keep what the type gives
// them.
zq_file_status status_of(int modified, int accessed, int changed, int size) {
    zq_file_status s;
    s.modified = modified;
    s.accessed = accessed;
    s.changed = changed;
    s.size = size;
    return s;
}

TEST(zq_fs, SortListingOrdersFilesAndStatusesTogether) {
    struct Case {
        int key;
        std::vector<std::string> want;
    };
    // The keys come from the statuses built below. The modified times of a, b and c are 30, 10 and
    // 20, so the order is b, c, a.
    const Case cases[] = {
        {ZQ_SORT_MODIFIED, {"b", "c", "a"}},
        {ZQ_SORT_ACCESSED, {"c", "a", "b"}},
        {ZQ_SORT_CHANGED, {"a", "b", "c"}},
        {ZQ_SORT_SIZE, {"b", "a", "c"}},  // signed: the negative size comes first
        {7, {"a", "b", "c"}},             // an unknown key leaves the order
    };
    for (const Case& c : cases) {
        zq_dir_listing listing;
        listing.files = {zq_str("a"), zq_str("b"), zq_str("c")};
        listing.subdirectories = {zq_str("z"), zq_str("y")};
        listing.statuses = {status_of(30, 2, 1, 5), status_of(10, 3, 2, -1),
                            status_of(20, 1, 3, 9)};
        zq_sort_listing(&listing, c.key);
        EXPECT_EQ(names(listing.files), c.want) << c.key;
        ASSERT_EQ(listing.statuses.size(), 3u);
        for (size_t i = 0; i < 3; i++) {
            // Turns the expected name back into its index before the sort: "b" gives 1, whose size
            // is -1. The three sizes differ, so each one shows whether a status moved along with
            // its file.
            int original = c.want[i][0] - 'a';
            int sizes[] = {5, -1, 9};
            EXPECT_EQ(listing.statuses[i].size, sizes[original]) << c.key;
        }
        // Set up out of order as z, y, so any sorting of the subdirectories would show.
        EXPECT_EQ(names(listing.subdirectories), (std::vector<std::string>{"z", "y"}));
    }
    zq_dir_listing one;
    one.files = {zq_str("only")};
    one.statuses = {status_of(1, 1, 1, 1)};
    zq_sort_listing(&one, ZQ_SORT_SIZE);
    EXPECT_EQ(names(one.files), (std::vector<std::string>{"only"}));
}

TEST(zq_fs, FreeSpaceIsTheAvailableBlocksOrTheFixedFallback) {
    TempDir dir;
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    uint64_t space = zq_get_free_space(dir.path().c_str());
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The product is made
    // in 64 bits so that large disks do not overflow it.
    uint64_t expected = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    // Other programs write meanwhile: within 64 MB of a fresh reading.
    uint64_t diff = space > expected ? space - expected : expected - space;
    EXPECT_LT(diff, 64ull << 20);
    // A path that cannot be examined gives this fixed value, not 0, so callers cannot tell the
    // failure from a real reading by testing for zero.
    EXPECT_EQ(zq_get_free_space(dir.file("missing").c_str()), 1099494785025ull);
}

}  // namespace

TEST(zq_fs, ListingNeverCountsALinkToADirectoryAsADirectory) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0777), 0);
    writeFile(dir.file("file"), "12345");
    // This link leads back to the directory being listed. Were it listed as a subdirectory, a
    // caller that descends into subdirectories would go round without end.
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("up").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("alias").c_str()), 0);
    zq_dir_listing listing;
    ASSERT_TRUE(zq_list_directory(dir.path().c_str(), &listing, true));
    EXPECT_EQ(sorted(names(listing.subdirectories)), (std::vector<std::string>{".", "..", "real"}));
    EXPECT_EQ(sorted(names(listing.files)), (std::vector<std::string>{"alias", "file", "up"}));
    // A link's status is that of what it names.
    for (size_t i = 0; i < listing.files.size(); i++) {
        // The entry is searched for by name because the listing order is not fixed. The expected 5
        // is the size of "file"; a link's own size would be the length of the path it holds.
        if (std::string(listing.files[i].get()) == "alias") {
            EXPECT_EQ(listing.statuses[i].size, 5);
        }
    }
}

TEST(zq_fs, LinkStatusTellsTheLinkAndStatusNamesTheFileByDeviceAndInode) {
    TempDir dir;
    writeFile(dir.file("file"), "abc");
    // A hard link is a second name for the same file, so both names must give the same device and
    // inode.
    ASSERT_EQ(link(dir.file("file").c_str(), dir.file("second").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("alias").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);

    zq_file_status file, second, alias, aliasTarget, fifo, directory;
    ASSERT_TRUE(zq_get_file_status(dir.file("file").c_str(), &file));
    ASSERT_TRUE(zq_get_file_status(dir.file("second").c_str(), &second));
    ASSERT_TRUE(zq_get_link_status(dir.file("alias").c_str(), &alias));
    ASSERT_TRUE(zq_get_file_status(dir.file("alias").c_str(), &aliasTarget));
    ASSERT_TRUE(zq_get_link_status(dir.file("fifo").c_str(), &fifo));
    ASSERT_TRUE(zq_get_link_status(dir.path().c_str(), &directory));

    EXPECT_TRUE(file.is_regular && !file.is_link && !file.is_directory);
    EXPECT_TRUE(file.device == second.device && file.inode == second.inode);
    EXPECT_TRUE(alias.is_link && !alias.is_regular);
    // An inode number is unique only within its device, so two files are the same only when both
    // values match. The symbolic link has an inode of its own.
    EXPECT_FALSE(alias.inode == file.inode && alias.device == file.device);
    EXPECT_TRUE(aliasTarget.is_regular && !aliasTarget.is_link);
    EXPECT_TRUE(aliasTarget.device == file.device && aliasTarget.inode == file.inode);
    // A FIFO sets none of the three flags, so code must not take "not a directory and not a link"
    // to mean a regular file.
    EXPECT_TRUE(!fifo.is_regular && !fifo.is_link && !fifo.is_directory);
    EXPECT_TRUE(directory.is_directory && !directory.is_regular);
    zq_file_status missing;
    EXPECT_FALSE(zq_get_link_status(dir.file("none").c_str(), &missing));
}
