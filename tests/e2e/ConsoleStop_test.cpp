// How the real program stops and refuses to start: each stop signal saves
// like a confirmed "q"; a second client on the same data directory ends at
// once and changes no file; the remote controller's "q" line stops the
// client without any console input; an empty stored password logs nobody in
// and a controller link that never logs in is closed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/RecordBytes.h"
#include "tests/client/remote/RemoteTestSupport.h"
#include "tests/e2e/harness/ClientProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using harness::ClientOptions;
using harness::ClientProcess;
using recordbytes::str;
using remotetest::frameOf;
using remotetest::op;
using remotetest::ScriptedController;

// The user name pref.met holds in dir.
std::string savedName(const std::string& dir) {
    initSpecialTags();
    Preferences prefs(dir.c_str());
    EXPECT_TRUE(prefs.load());
    const zq_str name = prefs.getUserName();
    return name.get() != nullptr ? name.get() : "";
}

// Every file below dir with its bytes and its modification time.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr)
        return files;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            continue;
        const std::string stamp = std::to_string(status.st_mtim.tv_sec) + "." +
                                  std::to_string(status.st_mtim.tv_nsec) + " " +
                                  std::to_string(status.st_mode) + " ";
        if (S_ISDIR(status.st_mode)) {
            files[path] = stamp;
            for (const auto& [inner, value] : snapshot(path))
                files[inner] = value;
        } else {
            files[path] = stamp + testsupport::readFile(path);
        }
    }
    closedir(listing);
    return files;
}

// Whether the client closes the link within limit.
bool closedWithin(int fd, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[256];
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
            continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

TEST(ConsoleStopProgram, EachStopSignalSavesAChangedNameLikeAConfirmedQuit) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ClientOptions options;
        options.name = "before";
        ClientProcess client(options);
        client.start();
        ASSERT_TRUE(client.waitFor("> ")) << client.output();
        const std::string name = "after" + std::to_string(signal);
        client.send("name " + name);
        ASSERT_TRUE(client.waitFor("ok.\n")) << client.output();
        // The read of standard input waits; the signal ends it.
        client.kill(signal);
        EXPECT_EQ(client.wait(30s), 1) << signal << client.output();
        EXPECT_TRUE(client.waitFor("Before client end:\nAfter client end:\n", 1s))
            << client.output();
        EXPECT_EQ(savedName(client.dir()), name) << signal;
    }
}

TEST(ConsoleStopProgram, ASecondStopSignalEndsTheProcessAtOnce) {
    ClientProcess client;
    client.start();
    ASSERT_TRUE(client.waitFor("> ")) << client.output();
    client.kill(SIGTERM);
    client.kill(SIGTERM);
    // Either the shutdown was over before the second signal came, or the
    // second one ended the process: in no case does it wait for input.
    const int status = client.wait(30s);
    EXPECT_TRUE(status == 1 || status == 128 + SIGTERM) << status;
}

TEST(ConsoleStopProgram, ASecondClientOnTheSameDirectoryEndsAndChangesNoFile) {
    ClientProcess first;
    first.start();
    ASSERT_TRUE(first.waitFor("> ")) << first.output();
    // The first client writes its lists once the scan of its shared
    // directories is done: the files are compared once they stay as they are.
    const auto scanEnd = std::chrono::steady_clock::now() + 30s;
    while (first.rawOutput().find("Done loading shared files.") == std::string::npos &&
           std::chrono::steady_clock::now() < scanEnd)
        std::this_thread::sleep_for(50ms);
    auto before = snapshot(first.dir());
    for (int i = 0; i < 60; i++) {
        std::this_thread::sleep_for(500ms);
        const auto again = snapshot(first.dir());
        if (again == before)
            break;
        before = again;
    }
    ASSERT_FALSE(before.empty());

    testsupport::Process::Options options;
    options.cwd = first.dir();
    testsupport::Process second({testsupport::programPath()}, options);
    const std::string said = second.readAll(30s);
    EXPECT_NE(second.wait(30s), 0);
    EXPECT_EQ(said,
              "Another client uses the data directory " + first.dir() + "; this one stops.\n");
    EXPECT_EQ(snapshot(first.dir()), before);

    // The first client goes on as before.
    first.send("name still");
    EXPECT_TRUE(first.waitFor("ok.\n")) << first.output();
    EXPECT_EQ(first.quit(), 1);
    EXPECT_EQ(savedName(first.dir()), "still");
}

TEST(ConsoleStopProgram, TheControllersQuitLineStopsTheClientWithoutConsoleInput) {
    ClientOptions options;
    options.adminName = "ulvo";
    options.adminPassword = "s3cret";
    ClientProcess client(options);
    client.start({"-"});
    ASSERT_TRUE(client.waitFor("> ")) << client.output();
    ScriptedController controller(client.controllerPort());
    controller.send(remotetest::login("ulvo", "s3cret"));
    controller.send(frameOf(op(102) + str("name remote")));
    controller.send(frameOf(op(102) + str("q")));
    // Standard input stays open and silent.
    EXPECT_EQ(client.wait(30s), 1) << client.output();
    const std::string out = client.output();
    EXPECT_NE(out.find("Are you sure you want to exit?(y or n): \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Before client end:\nAfter client end:\n"), std::string::npos) << out;
    EXPECT_EQ(savedName(client.dir()), "remote");
}

TEST(ConsoleStopProgram, AnEmptyPasswordLogsNobodyInAndASilentLinkIsClosed) {
    ClientOptions options;
    options.adminName = "ulvo";
    options.adminPassword = "";
    ClientProcess client(options);
    client.start({"-"});
    ASSERT_TRUE(client.waitFor("> ")) << client.output();
    // A link that never says a word, opened first.
    ScriptedController silent(client.controllerPort());
    for (const char* password : {"", "x"}) {
        ScriptedController controller(client.controllerPort());
        controller.send(remotetest::login("ulvo", password));
        EXPECT_TRUE(controller.closedByClient()) << password;
    }
    EXPECT_TRUE(client.waitFor("Invalid name and pass\n")) << client.output();
    EXPECT_TRUE(silent.quietFor(3000));
    // Closed once it has waited 30 s without logging in.
    EXPECT_TRUE(closedWithin(silent.fd, 40s));
    client.send("vo");
    EXPECT_TRUE(client.waitFor("AdminName:\t\tulvo\n")) << client.output();
    EXPECT_EQ(client.quit(), 1);
}

}  // namespace
