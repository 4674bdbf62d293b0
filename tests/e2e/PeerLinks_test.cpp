// Peer links of the real program tried as a hostile or careless peer would:
// links that never say hello meet the idle time-out, and only peer links
// count against maxCon; chat before a hello opens no call; a second link
// that claims another user's hash gets nothing from that user's slot nor a
// place in a download from that user; a
// search result with too many tags is dropped before its tags are read; a
// server's callback requests are dialled once per ID.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "client/settings/Preferences.h"
#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Steps.h"
#include "tests/e2e/harness/Wire.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace harness;
using wire::op;
using wire::u16;
using wire::u32;

ClientOptions named(const std::string& name) {
    ClientOptions options;
    options.name = name;
    return options;
}

TEST(PeerLinksProgram, DoorsServerAndControllerLinksDoNotCountAgainstMaxCon) {
    ScriptedServer server;
    ClientOptions options = named("alice");
    options.servers = {server.port()};
    options.adminName = "admin";
    options.adminPassword = "pass";
    options.prefs = [](Preferences& p) { p.maxCon = 1; };
    ClientProcess client(options);
    client.start({"-"});
    ASSERT_TRUE(client.waitFor("Enter commands")) << client.output();
    client.send("c");
    server.waitLogin();
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();
    // A controller link besides the two listeners and the server link.
    FrameEndpoint controller;
    ASSERT_GE(controller.dial(client.controllerPort()), 0);

    // maxCon 1: two peer links are let in, the third is not.
    ScriptedPeer first;
    ScriptedPeer second;
    ScriptedPeer third;
    EXPECT_GE(first.connectTo(client.peerPort()), 0);
    EXPECT_TRUE(first.waitFrame(0x4C, 20s).has_value());
    EXPECT_GE(second.connectTo(client.peerPort()), 0);
    EXPECT_TRUE(second.waitFrame(0x4C, 20s).has_value());
    const int link = third.connectTo(client.peerPort());
    ASSERT_GE(link, 0);
    EXPECT_TRUE(third.waitLinkClosed(link, 20s));
    client.kill(SIGTERM);
    client.wait();
}

TEST(PeerLinksProgram, ChatBeforeTheHelloOpensNoCallAndMemoryStaysFlat) {
    ClientProcess client(named("alice"));
    client.start();
    ASSERT_TRUE(client.waitFor("Enter commands")) << client.output();
    constexpr int kLinks = 60;
    constexpr int kMessages = 800;
    ScriptedPeer flood;
    for (int i = 0; i < kLinks; i++)
        ASSERT_GE(flood.dial(client.peerPort()), 0);
    // Each link asks once first, so that every link is served before the
    // memory is measured.
    for (int i = 0; i < kLinks; i++)
        flood.sendFrame(i, op(0x4F) + std::string(16, '\x01'));
    ASSERT_TRUE(eventually([&] { return flood.countFrames(0x48) == kLinks; }));
    const long before = residentKiB(client.pid());
    ASSERT_GT(before, 0);

    std::string burst;
    for (int m = 0; m < kMessages; m++)
        burst += wire::frameOf(op(0x4E) + wire::str("hello " + std::to_string(m)));
    for (int i = 0; i < kLinks; i++)
        ASSERT_TRUE(flood.send(i, burst));
    for (int i = 0; i < kLinks; i++)
        flood.sendFrame(i, op(0x4F) + std::string(16, '\x02'));
    ASSERT_TRUE(eventually([&] { return flood.countFrames(0x48) == 2 * kLinks; }, 60s));
    const long after = residentKiB(client.pid());
    // 48,000 messages: a call for each would take tens of MB.
    EXPECT_LT(after - before, 6 * 1024) << before << " KiB before, " << after << " after";
    // Dropped unanswered.
    EXPECT_EQ(flood.countFrames(0x53), 0);
    EXPECT_EQ(client.quit(), 1);
}

TEST(PeerLinksProgram, ASecondLinkClaimingAHashGetsNoDataFromItsSlot) {
    testsupport::TempDir shared;
    const std::string data = wire::patternBytes(200000, 3);
    {
        std::ofstream out(shared.path() + "/kept.bin", std::ios::binary);
        out << data;
    }
    const std::string file = wire::hashesOf(data).file;
    ClientOptions options = named("alice");
    options.sharedDirs = {shared.path()};
    ClientProcess client(options);
    client.start();
    ASSERT_TRUE(client.waitFor("Enter commands")) << client.output();
    client.send("verbose");
    const std::string request =
        op(0x47) + file + u32(0) + u32(0) + u32(0) + u32(1000) + u32(0) + u32(0);

    struct Case {
        const char* what;
        std::string hash;
    };
    const Case cases[] = {
        {"a known hash", std::string(16, '\x61')},
        {"the all-zero hash", std::string(16, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerOptions ownerOptions;
        ownerOptions.userHash = c.hash;
        ownerOptions.name = "owner";
        ScriptedPeer owner(ownerOptions);
        const int own = owner.connectTo(client.peerPort());
        ASSERT_GE(own, 0);
        ASSERT_TRUE(owner.waitFrame(0x4C, 20s).has_value());
        // The file is shared once it is hashed.
        ASSERT_TRUE(eventually(
            [&] {
                const size_t from = owner.frameCount();
                owner.sendFrame(own, op(0x4F) + file);
                auto answer = owner.waitFrame(0x50, 1s, from);
                return answer.has_value();
            },
            60s));
        owner.sendFrame(own, op(0x54));
        ASSERT_TRUE(owner.waitFrame(0x55, 20s).has_value());

        // Another link claims the owner's hash (and ID and port) and asks
        // for data without a slot of its own.
        PeerOptions thiefOptions = ownerOptions;
        thiefOptions.name = "thief";
        ScriptedPeer thief(thiefOptions);
        const int stolen = thief.connectTo(client.peerPort());
        ASSERT_GE(stolen, 0);
        ASSERT_TRUE(thief.waitFrame(0x4C, 20s).has_value());
        const size_t mark = client.mark();
        thief.sendFrame(stolen, request);
        EXPECT_TRUE(client.waitFor("Invalid upload request\n", 20s, mark)) << client.output();
        // The owner's own request is served.
        owner.sendFrame(own, request);
        EXPECT_TRUE(owner.waitFrame(0x46, 20s).has_value());
        EXPECT_EQ(thief.countFrames(0x46), 0);
    }
    EXPECT_EQ(client.quit(), 1);
}

// A download waits in its source's queue; another link claims the source's
// hash and grants a slot. It is released at once and never asked for data:
// its part data is dropped, and the file comes whole from the source once
// the source grants its slot.
TEST(PeerLinksProgram, ASecondLinkClaimingASourcesHashGetsNoPlaceInTheDownload) {
    const std::string data = wire::patternBytes(150000, 7);
    PeerOptions ownerOptions;
    ownerOptions.userHash = std::string(16, '\x63');
    ownerOptions.name = "owner";
    ownerOptions.grantSlots = false;
    ScriptedPeer owner(ownerOptions);
    const std::string hash = owner.share("queued.bin", data);
    OfferedFile offer(owner, hash, "queued.bin", data.size(), "alice");
    ClientProcess& client = offer.client;
    ASSERT_TRUE(startConnected(client, offer.server)) << client.output();
    ASSERT_FALSE(offer.server.waitLogin().raw.empty()) << client.output();
    client.send("verbose");
    client.send("s queued");
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    client.send("d 1");
    const std::optional<Frame> asked = owner.waitFrame(0x54, 60s);
    ASSERT_TRUE(asked.has_value()) << client.output();

    PeerOptions thiefOptions = ownerOptions;
    thiefOptions.name = "thief";
    thiefOptions.clientId = wire::loopbackId(5);
    ScriptedPeer thief(thiefOptions);
    const int stolen = thief.connectTo(client.peerPort());
    ASSERT_GE(stolen, 0);
    ASSERT_TRUE(thief.waitFrame(0x4C, 20s).has_value());
    thief.sendFrame(stolen, op(0x55));
    EXPECT_TRUE(thief.waitFrame(0x56, 20s).has_value()) << client.output();
    const std::string wrong(1000, '\x77');
    thief.sendFrame(stolen, op(0x46) + hash + u32(0) + u32(1000) + wrong);

    owner.sendFrame(asked->link, op(0x55));
    const std::string got = waitForFile(client.incomingDir() + "/queued.bin", data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(thief.countFrames(0x47), 0);
    EXPECT_EQ(client.quit(), 1);
}

// n tags of the smallest form (Bool, empty name) after the record's fields.
std::string resultWithTags(const std::string& hash, uint32_t claimed, uint32_t present) {
    std::string tags;
    tags.reserve(size_t(present) * 4);
    for (uint32_t i = 0; i < present; i++)
        tags += std::string("\x05\x00\x00\x01", 4);
    return hash + std::string(6, '\0') + u32(claimed) + tags;
}

TEST(PeerLinksProgram, SearchResultWithTooManyTagsIsDroppedBeforeItsTagsAreRead) {
    ServerOptions serverOptions;
    serverOptions.answerSearches = false;
    ScriptedServer server(serverOptions);
    ClientOptions options = named("alice");
    options.servers = {server.port()};
    ClientProcess client(options);
    ASSERT_TRUE(startConnected(client, server)) << client.output();
    const std::string hash(16, '\x33');

    // 1,024 tags: a record like any other.
    size_t from = server.frameCount();
    client.send("s tags");
    ASSERT_TRUE(server.waitFrame(0x16, 20s, from).has_value());
    server.sendFrame(server.loginLink(0),
                     op(0x33) + u32(1) + resultWithTags(hash, 1024, 1024) + std::string(1, '\0'));
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();

    // 1,025 tags, all of them present: malformed, the list is dropped and the
    // link closed.
    size_t mark = client.mark();
    from = server.frameCount();
    client.send("s tags");
    ASSERT_TRUE(server.waitFrame(0x16, 20s, from).has_value());
    server.sendFrame(server.loginLink(0),
                     op(0x33) + u32(1) + resultWithTags(hash, 1025, 1025) + std::string(1, '\0'));
    EXPECT_TRUE(server.waitLinkClosed(server.loginLink(0), 20s));
    EXPECT_TRUE(client.waitFor("Disconnected\n", 20s, mark)) << client.output();
    EXPECT_EQ(client.output().find("Results returned\n", mark), std::string::npos);

    // A claim of 1,000,000 tags in a frame of 4 MB: refused by its count,
    // memory stays flat.
    client.send("c");
    server.waitLogin(1);
    const long before = residentKiB(client.pid());
    mark = client.mark();
    from = server.frameCount();
    client.send("s tags");
    ASSERT_TRUE(server.waitFrame(0x16, 20s, from).has_value());
    server.sendFrame(
        server.loginLink(1),
        op(0x33) + u32(1) + resultWithTags(hash, 1000000, 1000000) + std::string(1, '\0'));
    EXPECT_TRUE(server.waitLinkClosed(server.loginLink(1), 30s));
    const long after = residentKiB(client.pid());
    // The frame itself is 4 MB; a million tags would be a hundred MB.
    EXPECT_LT(after - before, 24 * 1024) << before << " KiB before, " << after << " after";
    EXPECT_EQ(client.output().find("Results returned\n", mark), std::string::npos);
    EXPECT_EQ(client.quit(), 1);
}

TEST(PeerLinksProgram, CallbackRequestsAreDialledOncePerId) {
    ScriptedServer server;
    ScriptedPeer peer;
    ClientOptions options = named("alice");
    options.servers = {server.port()};
    ClientProcess client(options);
    ASSERT_TRUE(startConnected(client, server)) << client.output();

    // Port 0 is never dialled; twenty requests for one ID are one dial.
    server.sendFrame(server.loginLink(0), ScriptedServer::callbackRequest(wire::loopbackId(1), 0));
    for (int i = 0; i < 20; i++)
        server.sendFrame(server.loginLink(0),
                         ScriptedServer::callbackRequest(wire::loopbackId(1), peer.port()));
    ASSERT_TRUE(peer.waitForLinks(1, 20s));
    ASSERT_TRUE(peer.waitFrame(0x01, 20s).has_value());
    // The server's status after the requests: by then every request was read.
    server.sendFrame(server.loginLink(0), ScriptedServer::status(3, 4));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(peer.linkCount(), 1);
    EXPECT_EQ(peer.countFrames(0x01), 1);
    EXPECT_EQ(client.quit(), 1);
}

}  // namespace
