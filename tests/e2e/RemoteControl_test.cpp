// The real program started with "-" and a prepared pref.met holding a
// remote-control name and the hash of its password: a controller logs in
// over loopback, has a console line run, and stops the client once standard
// input has ended.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/RecordBytes.h"
#include "tests/client/remote/RemoteTestSupport.h"
#include "tests/e2e/ProgramOutput.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using recordbytes::str;
using remotetest::frameOf;
using remotetest::op;
using remotetest::ScriptedController;
using testsupport::hex;
using testsupport::Process;
using testsupport::readFile;
using testsupport::TempDir;

const std::string kBanner =
    "Welcome to Tarnwick command line client v15.16.1658.\n"
    "Enter commands at any time (type '?' for help)\n";

std::string realDir(const TempDir& dir) {
    char resolved[PATH_MAX];
    return realpath(dir.path().c_str(), resolved) != nullptr ? resolved : dir.path();
}

TEST(RemoteControlProgram, AControllerLogsInRunsALineAndStopsTheClient) {
    initSpecialTags();
    TempDir dir;
    const int adminPort = testsupport::freeLoopbackPort();
    {
        Preferences prefs(realDir(dir).c_str());
        prefs.load();
        prefs.setPort(testsupport::freeLoopbackPort());
        prefs.adminDoorPort = adminPort;
        prefs.setAdminLogin("ulvo", "s3cret pass");
        ASSERT_TRUE(prefs.save());
    }
    // Only the hash is stored.
    EXPECT_EQ(readFile(dir.file("pref.met")).find("s3cret pass"), std::string::npos);

    Process::Options options;
    options.cwd = dir.path();
    Process program({testsupport::programPath(), "-"}, options);
    // The scan of the shared directories may print before the banner.
    EXPECT_EQ(programoutput::withoutScanLines(program.readUntil("> ", 30s)), kBanner + "> ");
    // The saved lists load on the work queue and the hashing thread scans
    // meanwhile: their lines may come at any time, so the checks look for
    // their own lines among whatever else is printed.
    auto printed = [&](const std::string& needle) {
        return program.readUntil(needle, 30s).find(needle) != std::string::npos;
    };

    // A wrong password is refused and said so on the console.
    {
        ScriptedController wrong(adminPort);
        wrong.send(remotetest::login("ulvo", "s3cret"));
        EXPECT_TRUE(wrong.closedByClient());
        EXPECT_TRUE(printed("Invalid name and pass\n"));
    }

    ScriptedController controller(adminPort);
    controller.send(remotetest::login("ulvo", "s3cret pass"));
    // A console line: its printed line reaches the controller and the
    // console.
    controller.send(frameOf(op(102) + str("nosuchcommand")));
    const std::string line = "Unrecognized command. type ? for help\n";
    const std::string expected = frameOf(op(0xB4) + str(line));
    bool arrived = false;
    for (int i = 0; i < 20 && !arrived; i++) {
        const std::string frame = controller.frame();
        if (frame.empty())
            break;
        arrived = frame == expected;
    }
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(printed(line + "\n"));

    // The end of standard input leaves the stopping to the controller.
    program.closeStdin();
    EXPECT_EQ(program.wait(1500ms), -1);
    controller.send(frameOf(op(101)));
    const std::string all = program.readAll(30s);
    const std::string last = "After client end:\n";
    EXPECT_NE(all.find("Before client end:\n"), std::string::npos);
    ASSERT_GE(all.size(), last.size());
    EXPECT_EQ(all.substr(all.size() - last.size()), last);
    EXPECT_EQ(program.wait(30s), 1);
}

}  // namespace
