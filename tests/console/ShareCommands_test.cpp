// The console's shared-directory commands.
#include "console/ShareCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "client/app/ClientApp.h"
#include "client/messageq/MessageQ.h"
#include "client/settings/Preferences.h"
#include "client/share/HashThread.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using consoletest::ConsoleTest;
using testsupport::TempDir;

// Runs the shared-directory commands and reads the result back through the vs and vf views. The
// shared list belongs to the global clientApp, so each test starts by emptying it and pointing the
// incoming directory into its own temporary directory. Changes to the list queue rescans in
// messageQ, which can in turn start hashing. TearDown therefore empties the list first, then works
// off the queue and stops the hashing.
class ShareTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        const zq_str saved = preferences.getIncomingDir();
        savedIncoming = saved.get() != nullptr ? saved.get() : "";
        // The client always shares its incoming directory.
        incoming = dir.file("incoming");
        preferences.setIncomingDir(incoming.c_str());
        // Even an empty replacement leaves the incoming directory listed as number 1, so what a
        // test adds starts at 2. The preference must be set before this, or the old directory
        // would be the one listed.
        LL none;
        clientApp.shareList.replace(&none);
    }
    void TearDown() override {
        LL none;
        clientApp.shareList.replace(&none);
        preferences.setIncomingDir(savedIncoming.c_str());
        // The rescans the changes asked for, and the hashing they start,
        // which ends before the next test prints.
        while (messageQ.process()) {
        }
        // Stopped only once the queue is empty, since a waiting rescan could still start hashing.
        hashThread.stop();
        ConsoleTest::TearDown();
    }
    TempDir dir;
    std::string savedIncoming;
    std::string incoming;
};

TEST_F(ShareTest, AddKeepsTheRestOfTheLineVerbatim) {
    EXPECT_EQ(run("a /music"), "");
    EXPECT_EQ(run("a  lead blank, and \"quotes\""), "");
    EXPECT_EQ(run("a"), "");
    EXPECT_EQ(run("a "), "");
    // Just one blank separates the command from the path; the second one belongs to the path,
    // hence two blanks after "(3)". The bare "a" and "a " added nothing.
    EXPECT_EQ(run("vs"), "(1) " + incoming + "\n(2) /music\n(3)  lead blank, and \"quotes\"\n");
}

TEST_F(ShareTest, RemoveByNumberAndTheIncomingDirectoryComesBack) {
    run("a /one");
    run("a /two");
    for (const char* line : {"u", "u 0", "u x"})
        EXPECT_EQ(run(line), "Invalid Directory number.\n\n") << line;
    // 9 is past the three entries: unlike 0 or "x" it prints no error, and the list stays as it
    // was.
    EXPECT_EQ(run("u 9"), "");
    EXPECT_EQ(run("vs"), "(1) " + incoming + "\n(2) /one\n(3) /two\n");
    // Removing 2 closes the gap, so /two moves from number 3 to 2.
    EXPECT_EQ(run("u 2"), "");
    EXPECT_EQ(run("vs"), "(1) " + incoming + "\n(2) /two\n");
    // The incoming directory is put back at once, after the others.
    EXPECT_EQ(run("u 1"), "");
    EXPECT_EQ(run("vs"), "(1) /two\n(2) " + incoming + "\n");
}

TEST_F(ShareTest, TreeAddsEveryVisibleSubdirectory) {
    const std::string root = dir.path();
    // Parents come before their children, as mkdir creates one level only. "/.hidden/inner" has a
    // visible name, so its absence shows that hidden directories are not entered.
    for (const char* sub : {"/b", "/b/deep", "/a", "/.hidden", "/.hidden/inner", "/b/.dot"})
        ASSERT_EQ(mkdir((root + sub).c_str(), 0777), 0) << sub;
    testsupport::writeFile(root + "/file.txt", "x");
    EXPECT_EQ(run("a+ " + root), "");
    const std::string shown = run("vs");
    // The directory first, then each subdirectory before its own ones.
    EXPECT_EQ(shown.find("(1) " + incoming + "\n(2) " + root + "\n"), 0u) << shown;
    // The order of /a and /b is left open, because a directory is not read in a fixed order.
    for (const char* sub : {"/a\n", "/b\n", "/b/deep\n"})
        EXPECT_NE(shown.find(root + sub), std::string::npos) << sub;
    EXPECT_EQ(shown.find(".hidden"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(".dot"), std::string::npos) << shown;
    EXPECT_LT(shown.find(root + "/b\n"), shown.find(root + "/b/deep\n"));
    // Five lines are the incoming directory, the root, /a, /b and /b/deep; a listed file.txt would
    // make a sixth.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 5) << shown;
}

TEST_F(ShareTest, TreeWithLoopsListsEachDirectoryOnceAndFollowsNoLink) {
    const std::string root = dir.path() + "/tree";
    const std::string outside = dir.path() + "/outside";
    for (const std::string& d : {root, root + "/a", root + "/a/b", outside})
        ASSERT_EQ(mkdir(d.c_str(), 0777), 0) << d;
    // Links back to the tree's own directories, to its parent, and out of it.
    ASSERT_EQ(symlink(root.c_str(), (root + "/a/b/up").c_str()), 0);
    // A relative link: seen from /a, ".." is the tree's root.
    ASSERT_EQ(symlink("..", (root + "/a/parent").c_str()), 0);
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/again").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/a/b/out").c_str()), 0);
    EXPECT_EQ(run("a+ " + root), "");
    // The real directories form a single chain, so their order is fixed and the whole text can be
    // compared.
    EXPECT_EQ(run("vs"),
              "(1) " + incoming + "\n(2) " + root + "\n(3) " + root + "/a\n(4) " + root + "/a/b\n");
}

TEST_F(ShareTest, ATreeThatCannotBeListedAddsNothing) {
    // The named directory itself is not added either, and nothing is printed.
    EXPECT_EQ(run("a+ " + dir.file("missing")), "");
    EXPECT_EQ(run("vs"), "(1) " + incoming + "\n");
}

TEST_F(ShareTest, SharedFilesAreATable) {
    EXPECT_EQ(run("vf"), "None.\n");
}

}  // namespace
