// The console program as a whole: started in a fresh directory of its own
// with its standard input and output on pipes, it prints its banner and
// prompt, runs typed lines and start-up arguments, stops after a confirmed
// "q" or at the end of its input, and leaves its state files with exact
// bytes. Every run but the first-run ones gets free ports through a
// prepared pref.met. The output is compared without the hashing thread's
// scan lines, which come whenever the scan gets there.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <string>
#include <vector>

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/users/FriendList.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/RecordBytes.h"
#include "tests/e2e/ProgramOutput.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace recordbytes;
using programoutput::withoutScanLines;
using testsupport::bytes;
using testsupport::fileExists;
using testsupport::hex;
using testsupport::Process;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kBanner =
    "Welcome to Tarnwick command line client v15.16.1658.\n"
    "Enter commands at any time (type '?' for help)\n";
const std::string kUnknown = "Unrecognized command. type ? for help\n\n";
const std::string kConfirm = "Are you sure you want to exit?(y or n): \n";
const std::string kShutdown = "Before client end:\nAfter client end:\n";
const std::string kEmptyList = bytes({0x0E, 0, 0, 0, 0});

// The directory as the program sees it (its working directory, resolved).
std::string realDir(const TempDir& dir) {
    char resolved[PATH_MAX];
    return realpath(dir.path().c_str(), resolved) != nullptr ? resolved : dir.path();
}

// Writes a pref.met whose client and remote-control ports are free ones.
void preparePrefs(const TempDir& dir) {
    Preferences prefs(realDir(dir).c_str());
    prefs.load();
    prefs.setPort(testsupport::freeLoopbackPort());
    prefs.adminDoorPort = testsupport::freeLoopbackPort();
    ASSERT_TRUE(prefs.save());
}

struct Result {
    std::string output;
    int status;
};

// Runs the program in dir with args, feeds it input, closes its input and
// waits for it to end. The output is without the hashing thread's scan lines.
Result runWith(const TempDir& dir, const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{testsupport::programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    Process::Options options;
    options.cwd = dir.path();
    Process program(argv, options);
    if (!input.empty())
        program.write(input);
    program.closeStdin();
    std::string output = withoutScanLines(program.readAll(30s));
    return {output, program.wait(30s)};
}

class ConsoleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        preparePrefs(dir);
    }
    TempDir dir;
};

TEST_F(ConsoleProgram, BannerThenPromptAndAConfirmedQuitEndsWithStatus1) {
    std::vector<std::string> argv{testsupport::programPath()};
    Process::Options options;
    options.cwd = dir.path();
    Process program(argv, options);
    // The banner and the prompt come before anything is typed.
    EXPECT_EQ(withoutScanLines(program.readUntil("> ", 30s)), kBanner + "> ");
    program.write("q\n");
    EXPECT_EQ(withoutScanLines(program.readUntil(kConfirm, 30s)), kBanner + "> " + kConfirm);
    program.write("y\n");
    EXPECT_EQ(withoutScanLines(program.readAll(30s)), kBanner + "> " + kConfirm + kShutdown);
    EXPECT_EQ(program.wait(30s), 1);
}

TEST_F(ConsoleProgram, EmptyBlankAndUnknownLinesGetTheUnknownCommandLine) {
    Result run = runWith(dir, {}, "\n  \t \nhello there\nQ\nq\ny\n");
    EXPECT_EQ(run.output, kBanner + "> " + kUnknown + "> " + kUnknown + "> " + kUnknown + "> " +
                              kUnknown + "> " + kConfirm + kShutdown);
    EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleProgram, ALineHoldsAtMost254CharactersAndTheRestIsTheNextLine) {
    // 254 characters and their newline are one line; 254 more and a "q"
    // are two lines, the second of which quits.
    const std::string full(254, 'x');
    Result run = runWith(dir, {}, full + "\n" + full + "q\ny\n");
    EXPECT_EQ(run.output,
              kBanner + "> " + kUnknown + "> " + kUnknown + "> " + kConfirm + kShutdown);
    EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleProgram, QuitAnsweredNoGoesOnAndYesStops) {
    Result run = runWith(dir, {}, "q\nn\nq\nY\n");
    EXPECT_EQ(run.output, kBanner + "> " + kConfirm + "> " + kConfirm + kShutdown);
    EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleProgram, TheEndOfInputShutsDownCleanly) {
    Result run = runWith(dir, {}, "");
    EXPECT_EQ(run.output, kBanner + "> " + kShutdown);
    EXPECT_EQ(run.status, 1);
    // The end of input in the middle of the confirmation counts as yes.
    Result asked = runWith(dir, {}, "q\n");
    EXPECT_EQ(asked.output, kBanner + "> " + kConfirm + kShutdown);
    EXPECT_EQ(asked.status, 1);
    // A last line without its newline still runs.
    Result unterminated = runWith(dir, {}, "zzz");
    EXPECT_EQ(unterminated.output, kBanner + "> " + kUnknown + "> " + kShutdown);
}

TEST_F(ConsoleProgram, AWaitArgumentDelaysTheBanner) {
    std::vector<std::string> argv{testsupport::programPath(), "w3"};
    Process::Options options;
    options.cwd = dir.path();
    Process program(argv, options);
    EXPECT_EQ(withoutScanLines(program.readUntil("Waiting 3\n", 30s)), "Waiting 3\n");
    const auto waited = std::chrono::steady_clock::now();
    EXPECT_EQ(withoutScanLines(program.readUntil("> ", 30s)), "Waiting 3\n" + kBanner + "> ");
    // Three seconds of sleep; a loose lower bound only.
    EXPECT_GE(std::chrono::steady_clock::now() - waited, 2s);
    program.closeStdin();
    EXPECT_EQ(withoutScanLines(program.readAll(30s)), "Waiting 3\n" + kBanner + "> " + kShutdown);
    EXPECT_EQ(program.wait(30s), 1);
}

TEST_F(ConsoleProgram, EveryArgumentBeginningWithWIsAWaitAndNeverACommand) {
    Result run = runWith(dir, {"wx", "where", "w", "w-2"}, "");
    EXPECT_EQ(run.output,
              "Waiting 0\nWaiting 0\nWaiting 0\nWaiting -2\n" + kBanner + "> " + kShutdown);
    EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleProgram, AnArgumentThatNamesNoCommandIsReportedBeforeTheBanner) {
    Result run = runWith(dir, {"nosuch", "also unknown"}, "");
    EXPECT_EQ(run.output, kUnknown + kUnknown + kBanner + "> " + kShutdown);
    EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleProgram, WithAControllerInFrontOrAfterBangTheInputDoesNotStopTheClient) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string before;  // what is printed before it waits
    };
    // "-" puts the remote controller in front: the end of input leaves the
    // stop to it. "!" waits for that stop before the banner, reading nothing.
    const Case cases[] = {
        {{"-"}, "", kBanner + "> "},
        {{"!"}, "q\ny\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{testsupport::programPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Process::Options options;
        options.cwd = dir.path();
        Process program(argv, options);
        if (!c.input.empty())
            program.write(c.input);
        program.closeStdin();
        if (!c.before.empty()) {
            EXPECT_EQ(withoutScanLines(program.readUntil(c.before, 30s)), c.before);
        }
        // Still running a while later, and nothing more printed.
        EXPECT_EQ(program.wait(1500ms), -1) << c.args[0];
        EXPECT_EQ(withoutScanLines(program.readAll(200ms)), c.before) << c.args[0];
        program.kill(SIGKILL);
        program.wait(30s);
    }
}

TEST_F(ConsoleProgram, ASecondRunLeavesPrefMetByteIdentical) {
    const std::string prepared = readFile(dir.file("pref.met"));
    ASSERT_EQ(runWith(dir, {}, "q\ny\n").status, 1);
    const std::string first = readFile(dir.file("pref.met"));
    EXPECT_EQ(hex(first), hex(prepared));
    ASSERT_EQ(runWith(dir, {}, "").status, 1);
    EXPECT_EQ(hex(readFile(dir.file("pref.met"))), hex(first));
    struct stat st;
    ASSERT_EQ(stat(dir.file("pref.met").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The other lists are written again as they were.
    EXPECT_EQ(hex(readFile(dir.file("known.met"))), hex(kEmptyList));
    EXPECT_EQ(hex(readFile(dir.file("server.met"))), hex(kEmptyList));
    EXPECT_EQ(hex(readFile(dir.file("friend.met"))), hex(kEmptyList));
}

TEST_F(ConsoleProgram, SavedListsComeBackUnchangedEvenFromARunThatEndsAtOnce) {
    // A friend, a known file and a shared directory besides the incoming one.
    {
        FriendList friends;
        ASSERT_TRUE(friends.addByAddress(0x0100007F, 4662));
        ASSERT_TRUE(friends.save(dir.file("friend.met").c_str()));
        FileList known;
        FileMeta* file = new FileMeta();
        file->setName("song.mp3");
        const int size = 1234;
        file->setSpecialTag(ST_SIZE, &size);
        for (int i = 0; i < 16; i++)
            file->hash.bytes[i] = static_cast<unsigned char>(0xA0 + i);
        known.add(file);
        ASSERT_TRUE(known.save(dir.file("known.met").c_str()));
        known.deleteAll();
    }
    const std::string base = realDir(dir);
    // The directory exists: the scan drops a shared directory it cannot read
    // from the saved list.
    ASSERT_EQ(mkdir(dir.file("music").c_str(), 0777), 0);
    writeFile(dir.file("share.dat"), str(base + "/incoming") + str(base + "/music"));
    const std::string friends = readFile(dir.file("friend.met"));
    const std::string known = readFile(dir.file("known.met"));
    const std::string shares = readFile(dir.file("share.dat"));
    ASSERT_NE(friends, kEmptyList);
    ASSERT_NE(known, kEmptyList);
    // Input that ends at once stops the client right after its start,
    // perhaps before its work queue loaded the lists; typed quits later.
    for (const std::string& input : {std::string(), std::string("q\ny\n"), std::string()}) {
        Result run = runWith(dir, {}, input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(hex(readFile(dir.file("friend.met"))), hex(friends));
        EXPECT_EQ(hex(readFile(dir.file("known.met"))), hex(known));
        EXPECT_EQ(hex(readFile(dir.file("share.dat"))), hex(shares));
    }
}

// The settings of a first-run file, in the order it holds them.
std::string firstRunSettings(const std::string& base) {
    const std::vector<std::string> tags = {
        strTag("incoming", base + "/incoming"),
        strTag("temp", base + "/temp"),
        intTag("pSize", 184320),
        intTag("maxNumUp", 5),
        intTag("maxDown", 5),
        strTag("adminName", ""),
        strTag("adminPass", ""),
        intTag("pmAllow", 0),
        floatTag("userMaxUpF", 0),
        floatTag("userMaxDownF", 0),
        intTag("maxCon", 45),
        intTag("auto", 0),
        intTag("saveCor", 1),
        intTag("verifyCancel", 1),
        intTag("trayCheck", 1),
        intTag("servRemove", 1),
        strTag("userName", ""),
        strTag("password", ""),
        intTag("ipOver", 0),
        strTag("lang", "default.str"),
        floatTag("lineDown", 0),
        intTag("adminDoorPort", 4663),
        intTag("maxUpSpeed", 5000),
        intTag("maxDownSpeed", 5000),
        intTag("pType", 0),
        strTag("pSName", ""),
        strTag("pUName", ""),
        strTag("pUPass", ""),
        intTag("pPort", 0),
    };
    std::string s = u32(uint32_t(tags.size()));
    for (const std::string& t : tags)
        s += t;
    return s;
}

// pref.met of a first run: the random user hash and five-letter name by
// rule, everything else to the byte.
void expectFirstRunPrefs(const std::string& file, const std::string& base) {
    ASSERT_GT(file.size(), 22u + 4 + 11);
    const std::string hash = file.substr(6, 16);
    EXPECT_NE(hash, std::string(16, '\0'));
    const std::string name = file.substr(22 + 4 + 6, 5);
    for (char c : name)
        EXPECT_TRUE(c >= 'a' && c <= 'y') << name;
    const std::string expected = u32(0) + u16(0) + hash + u32(3) + specialStr(ST_NAME, name) +
                                 specialInt(ST_VERSION, 61) + specialInt(ST_PORT, 4662) +
                                 firstRunSettings(base);
    EXPECT_EQ(hex(file), hex(expected));
}

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    TempDir dir;
};

TEST_F(FirstRun, WritesEveryStateFileAndBothDirectories) {
    Result run = runWith(dir, {}, "q\ny\n");
    EXPECT_EQ(run.status, 1);
    // The client's own listening port may be taken on this machine; the
    // files are the same either way.
    EXPECT_EQ(run.output.substr(run.output.size() - kShutdown.size()), kShutdown);
    const std::string base = realDir(dir);
    expectFirstRunPrefs(readFile(dir.file("pref.met")), base);
    struct stat st;
    ASSERT_EQ(stat(dir.file("pref.met").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hex(readFile(dir.file("share.dat"))), hex(str(base + "/incoming")));
    EXPECT_EQ(hex(readFile(dir.file("known.met"))), hex(kEmptyList));
    EXPECT_EQ(hex(readFile(dir.file("server.met"))), hex(kEmptyList));
    EXPECT_EQ(hex(readFile(dir.file("friend.met"))), hex(kEmptyList));
    ASSERT_EQ(stat(dir.file("incoming").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(stat(dir.file("temp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(fileExists(dir.file("pref.met.bad")));
}

// What interrupted saves left beside the state files goes at start; other
// files of the data directory stay, also ones that only look alike.
TEST_F(FirstRun, SaveTemporariesOfTheStateFilesAreRemovedAtStart) {
    const std::vector<std::string> removed = {"pref.met.tmp12.3",   "known.met.tmp4.5",
                                              "server.met.tmp6.7",  "friend.met.tmp8.9",
                                              "share.dat.tmp10.11", "filters.txt.tmp12.13"};
    const std::vector<std::string> kept = {"notes.txt.tmp1.2", "known.met.tmp", "known.met.tmpx.1",
                                           "parts.met.bad.tmp1.2"};
    for (const std::string& name : removed)
        writeFile(dir.file(name), "left over");
    for (const std::string& name : kept)
        writeFile(dir.file(name), "kept");
    Result run = runWith(dir, {}, "");
    EXPECT_EQ(run.status, 1);
    for (const std::string& name : removed)
        EXPECT_FALSE(fileExists(dir.file(name))) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(readFile(dir.file(name)), "kept") << name;
}

TEST_F(FirstRun, ADamagedPrefMetIsKeptAsPrefMetBad) {
    const std::string damaged = bytes({0x01, 0x02, 0x03}) + "not a settings file";
    writeFile(dir.file("pref.met"), damaged);
    Result run = runWith(dir, {}, "");
    EXPECT_EQ(run.status, 1);
    const std::string base = realDir(dir);
    const std::string warning = "Warning: " + base +
                                "/pref.met is not a valid settings file; it was kept as " + base +
                                "/pref.met.bad and new settings were made.\n";
    EXPECT_EQ(run.output.substr(0, warning.size()), warning);
    EXPECT_NE(run.output.find(kBanner + "> " + kShutdown), std::string::npos) << run.output;
    EXPECT_EQ(hex(readFile(dir.file("pref.met.bad"))), hex(damaged));
    // A fresh identity took its place.
    expectFirstRunPrefs(readFile(dir.file("pref.met")), base);
}

}  // namespace
