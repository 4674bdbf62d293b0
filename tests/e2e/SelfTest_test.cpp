// The console command "test" typed into the real program: the whole report of
// the built-in checks, ending in "go.", between the prompts.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/console/selftest/SelfTestReport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::TempDir;

const std::string kBanner =
    "Welcome to Tarnwick command line client v15.16.1658.\n"
    "Enter commands at any time (type '?' for help)\n";
const std::string kShutdown = "Before client end:\nAfter client end:\n";

// The hashing thread's scan lines arrive whenever the scan gets there: at the
// start of a line or right after a prompt. The report shows the same texts
// after their keys, which stay.
std::string withoutScanLines(std::string output) {
    for (const std::string line : {"Loading shared files...\n", "Done loading shared files.\n"}) {
        size_t at = output.find(line);
        while (at != std::string::npos) {
            const bool own = at == 0 || output[at - 1] == '\n' ||
                             (at >= 2 && output.compare(at - 2, 2, "> ") == 0);
            if (own)
                output.erase(at, line.size());
            at = output.find(line, own ? at : at + 1);
        }
    }
    return output;
}

TEST(SelfTestCommand, TypedAtThePromptPrintsTheWholeReport) {
    initSpecialTags();
    TempDir dir;
    char resolved[PATH_MAX];
    Preferences prefs(realpath(dir.path().c_str(), resolved) != nullptr ? resolved
                                                                        : dir.path().c_str());
    prefs.load();
    prefs.setPort(testsupport::freeLoopbackPort());
    prefs.adminDoorPort = testsupport::freeLoopbackPort();
    ASSERT_TRUE(prefs.save());

    Process::Options options;
    options.cwd = dir.path();
    Process program({testsupport::programPath()}, options);
    program.write("test\n");
    program.closeStdin();
    std::string output = withoutScanLines(program.readAll(60s));
    EXPECT_EQ(program.wait(30s), 1);

    const std::string head = kBanner + "> ";
    const std::string tail = "> " + kShutdown;
    ASSERT_GE(output.size(), head.size() + tail.size()) << output;
    EXPECT_EQ(output.substr(0, head.size()), head);
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    const std::string report =
        output.substr(head.size(), output.size() - head.size() - tail.size());
    EXPECT_EQ(selftestreport::normalised(report), selftestreport::expected());
}

}  // namespace
