// The console command "test" typed into the real program: the whole report of
// the built-in checks, ending in "go.", between the prompts.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/console/selftest/SelfTestReport.h"
#include "tests/e2e/ProgramOutput.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::TempDir;

const std::string kBanner =
    "Welcome to Tarnwick command line client v15.16.1658.\n"
    "Enter commands at any time (type '?' for help)\n";
const std::string kShutdown = "Before client end:\nAfter client end:\n";

TEST(SelfTestCommand, TypedAtThePromptPrintsTheWholeReport) {
    initSpecialTags();
    TempDir dir;
    char resolved[PATH_MAX];
    // The path is resolved because the program sees its working directory with symbolic links
    // followed; if that fails, the plain path serves.
    Preferences prefs(realpath(dir.path().c_str(), resolved) != nullptr ? resolved
                                                                        : dir.path().c_str());
    prefs.load();
    prefs.setPort(testsupport::freeLoopbackPort());
    prefs.adminDoorPort = testsupport::freeLoopbackPort();
    // Saved before the program starts, so that it finds these free ports in pref.met.
    ASSERT_TRUE(prefs.save());

    Process::Options options;
    options.cwd = dir.path();
    Process program({testsupport::programPath()}, options);
    program.write("test\n");
    // The end of input stops the client without a "q" and its confirmation; the line already in
    // the pipe is still read first.
    program.closeStdin();
    // A scan line before the banner or between the shutdown lines would break the head and tail
    // comparisons below.
    std::string output = programoutput::withoutScanLines(program.readAll(60s));
    EXPECT_EQ(program.wait(30s), 1);

    const std::string head = kBanner + "> ";
    const std::string tail = "> " + kShutdown;
    // Must stop the test here: on shorter output the unsigned subtractions below would wrap
    // around.
    ASSERT_GE(output.size(), head.size() + tail.size()) << output;
    EXPECT_EQ(output.substr(0, head.size()), head);
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    // What lies between the first prompt and the second is the report alone.
    const std::string report =
        output.substr(head.size(), output.size() - head.size() - tail.size());
    EXPECT_EQ(selftestreport::normalised(report), selftestreport::expected());
}

}  // namespace
