// The whole-program harness proven on one download: the program logs in to
// a scripted index server, searches, gets a result, downloads it from one
// scripted peer, and the file in its incoming directory is right to the
// byte. Also: a sanitizer report that a started program prints on its way
// out, after the test has read all it waited for, fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Steps.h"
#include "tests/e2e/harness/Wire.h"

namespace {

using namespace harness;

TEST(HarnessProgram, SearchesAndDownloadsASmallFileFromOnePeer) {
    const std::string data = wire::patternBytes(300000, 1);
    ScriptedPeer peer;
    const std::string hash = peer.share("example.bin", data);
    OfferedFile offer(peer, hash, "example.bin", data.size(), "alice");
    ClientProcess& client = offer.client;
    ScriptedServer& server = offer.server;
    client.start();
    client.send("c");
    const wire::Record login = server.waitLogin();
    EXPECT_EQ(login.name, "alice");
    EXPECT_EQ(login.port, client.peerPort());
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();

    client.send("s example");
    ASSERT_TRUE(server.waitFrame(0x16).has_value());
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    client.send("d 1");

    // The client asks the server for sources, dials the peer and fetches
    // the ranges.
    ASSERT_TRUE(server.waitFrame(0x19).has_value());
    ASSERT_TRUE(peer.waitFrame(0x01).has_value());
    EXPECT_TRUE(peer.waitFrame(0x47).has_value());
    const std::string got = waitForFile(client.incomingDir() + "/example.bin", data.size());
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(client.quit(), 1);
}

}  // namespace

namespace {

using namespace harness;

TEST(HarnessProgram, DownloadsAThreePartFileFromOnePeer) {
    const std::string data = wire::patternBytes(2 * wire::kPartSize + 123457, 2);
    ScriptedPeer peer;
    const std::string hash = peer.share("three.bin", data);
    OfferedFile offer(peer, hash, "three.bin", data.size());
    ClientProcess& client = offer.client;
    ASSERT_TRUE(startConnected(client, offer.server)) << client.output();
    client.send("s three");
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    client.send("d 1");
    const std::string got = waitForFile(client.incomingDir() + "/three.bin", data.size(), 120s);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(client.quit(), 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(HarnessReports, AReportPrintedAsAProgramEndsFailsTheTestThatStartedIt) {
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<std::string> faults = {"leak", "overflow"};
#else
    const std::vector<std::string> faults = {"race"};
#endif
    const std::string program = testsupport::testBinDir() + "/fault_at_exit_prog";
    // Run as the client is run: the report is found when the run is over.
    const auto run = [&](const std::string& fault) {
        ClientOptions options;
        options.program = program;
        ClientProcess process(options);
        process.start({fault});
        EXPECT_TRUE(process.waitFor("ready\n"));
        process.closeInput();
        EXPECT_TRUE(process.waitFor("done\n"));
        process.wait();
    };
    run("none");
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        EXPECT_NONFATAL_FAILURE(run(fault), "sanitizer report from the program");
    }
#if defined(__SANITIZE_ADDRESS__)
    // A plain child process: the undefined-behaviour report goes to its
    // standard error. (Other reports of plain children go to the files the
    // whole test program checks at its end.)
    EXPECT_NONFATAL_FAILURE(
        {
            testsupport::Process child({program, "overflow"});
            child.readUntil("ready\n", 10s);
            child.closeStdin();
            child.readAll(10s);
            child.wait(10s);
        },
        "sanitizer report from a started program");
#endif
}
#endif

}  // namespace
