// The whole-program harness proven on one download: the program logs in to
// a scripted index server, searches, gets a result, downloads it from one
// scripted peer, and the file in its incoming directory is right to the
// byte.
#include <gtest/gtest.h>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Wire.h"

namespace {

using namespace harness;

TEST(HarnessProgram, SearchesAndDownloadsASmallFileFromOnePeer) {
    const std::string data = wire::patternBytes(300000, 1);
    ScriptedPeer peer;
    const std::string hash = peer.share("example.bin", data);
    ScriptedServer server;
    server.addResult(wire::fileRecord(hash, "example.bin", uint32_t(data.size())));
    server.addSource(hash, wire::loopbackId(1), peer.port());

    ClientOptions options;
    options.name = "alice";
    options.servers = {server.port()};
    ClientProcess client(options);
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
