// The console's commands run in the real program: the help text byte for
// byte, settings changed at the prompt and kept in pref.met, the verbose
// switch, an empty result view and refused arguments.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/console/HelpText.h"
#include "tests/e2e/ProgramOutput.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using programoutput::withoutScanLines;
using testsupport::Process;
using testsupport::readFile;
using testsupport::TempDir;

// Starts the real program in a temporary directory, feeds it whole command lines and compares what
// it prints. SetUp first writes a pref.met with free ports, which the program then finds in its
// working directory. A run closes the input, which ends the program, so the settings it saved can
// afterwards be read back through a new Preferences object or shown by a second run in the same
// directory.
const std::string kBanner =
    "Welcome to Tarnwick command line client v15.16.1658.\n"
    "Enter commands at any time (type '?' for help)\n";
const std::string kShutdown = "Before client end:\nAfter client end:\n";

std::string resolved(const TempDir& dir) {
    char path[PATH_MAX];
    // If the path cannot be resolved, the unresolved one is used. Either way the result is a
    // string of its own, not a pointer into the local buffer.
    return realpath(dir.path().c_str(), path) != nullptr ? path : dir.path();
}

class ConsoleCommands : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        // Free ports of its own, so that runs side by side never meet.
        Preferences prefs(resolved(dir).c_str());
        // The result is ignored because a fresh directory has no pref.met yet; the save below
        // creates it.
        prefs.load();
        prefs.setPort(testsupport::freeLoopbackPort());
        prefs.adminDoorPort = testsupport::freeLoopbackPort();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its own ports.
        ASSERT_TRUE(prefs.save());
    }

    // What the program prints for input (its input then closed, which
    // shuts it down), and its exit status.
    std::string run(const std::string& input, const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{testsupport::programPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        Process::Options options;
        options.cwd = dir.path();
        Process program(argv, options);
        program.write(input);
        program.closeStdin();
        std::string output = program.readAll(30s);
        // The program's normal end has status 1, not 0.
        EXPECT_EQ(program.wait(30s), 1);
        return withoutScanLines(output);
    }

    TempDir dir;
};

TEST_F(ConsoleCommands, HelpTextByteForByte) {
    EXPECT_EQ(run("?\n"), kBanner + "> " + helptext::kHelp + "> " + kShutdown);
}

TEST_F(ConsoleCommands, SettingsChangedAtThePromptAreSavedIntoPrefMet) {
    // Seven commands give eight prompts, the last one meeting the end of input. "auto", "save -"
    // and "pass" print nothing, so their prompts are followed directly by the next one.
    const std::string output =
        run("name tester\ndumax 30 8\nmcon 30\nauto\nsave -\nline 200\npass admin s3cret\n");
    EXPECT_EQ(output, kBanner + "> ok.\n> Done.\n> Done.\n> > > Done.\n> > " + kShutdown);

    const std::string stored = readFile(dir.file("pref.met"));
    // The password must not be readable in the file, yet the login check further down must still
    // accept it.
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    Preferences prefs(resolved(dir).c_str());
    ASSERT_TRUE(prefs.load());
    EXPECT_EQ(std::string(prefs.getUserName().get()), "tester");
    EXPECT_EQ(prefs.userMaxDownF.load(), 30.0f);
    // "dumax 30 8" takes the download limit first and the upload limit second.
    EXPECT_EQ(prefs.userMaxUpF.load(), 8.0f);
    EXPECT_EQ(prefs.maxCon.load(), 30);
    EXPECT_EQ(prefs.autoConnect.load(), 1);
    EXPECT_EQ(prefs.saveCor.load(), 0);
    EXPECT_EQ(prefs.lineDown.load(), 200.0f);
    EXPECT_EQ(std::string(prefs.getAdminName().get()), "admin");
    EXPECT_TRUE(prefs.checkAdminLogin("admin", "s3cret"));

    // The next run shows them, the password only as asterisks.
    const std::string shown = run("vo\n");
    EXPECT_NE(shown.find("> Name:\t\t\ttester\nAdminName:\t\tadmin\nAdminPass:\t\t********\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Max Download Speed:\t30.00\nMax Upload Speed:\t8.00\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("MaxConnections:\t\t30\n"), std::string::npos) << shown;
}

TEST_F(ConsoleCommands, VerboseSwitchesTheDiagnosticsAndTheOptionsShowIt) {
    const std::string output = run("verbose\nvo\nverbose -\nvo\n");
    const size_t on = output.find("Verbose:\t\t1\n");
    const size_t off = output.find("Verbose:\t\t0\n");
    ASSERT_NE(on, std::string::npos) << output;
    ASSERT_NE(off, std::string::npos) << output;
    // The view is asked for once after each switch, so the 1 has to come before the 0.
    EXPECT_LT(on, off);
    // The 4 is the length of "> > ": "verbose" itself prints nothing before the second prompt.
    // Only this beginning is compared exactly.
    EXPECT_EQ(output.compare(0, kBanner.size() + 4, kBanner + "> > "), 0) << output;
}

TEST_F(ConsoleCommands, EmptyResultViewAndRefusedArguments) {
    EXPECT_EQ(run("vr\n"), kBanner + "> None.\n> " + kShutdown);
    EXPECT_EQ(
        run("dumax -1 5\nd 1\nmcon 12a\nn nowhere\nb 1\n"),
        kBanner +
            "> Invalid arguments.\n> Invalid Result number\n\n> Invalid arguments.\n> Invalid "
            "arguments\n" +
            "> Invalid server number\n\n> " + kShutdown);
    // A refused limit is not saved.
    Preferences prefs(resolved(dir).c_str());
    ASSERT_TRUE(prefs.load());
    // In "dumax -1 5" the second number alone would be valid, but one bad number refuses both, so
    // the upload limit stays 0 as well.
    EXPECT_EQ(prefs.userMaxDownF.load(), 0.0f);
    EXPECT_EQ(prefs.userMaxUpF.load(), 0.0f);
}

TEST_F(ConsoleCommands, ACommandGivenAsAnArgumentRunsBeforeTheBanner) {
    // The answers of start-up arguments carry no prompt; the first prompt comes after the banner.
    EXPECT_EQ(run("", {"vr", "test 3"}), "None.\nNumber set.\n" + kBanner + "> " + kShutdown);
}

}  // namespace
