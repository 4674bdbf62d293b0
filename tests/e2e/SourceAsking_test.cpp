// The real program asking scripted index servers on 127.0.0.1 for the
// sources of its downloads: which sources it takes (no address a host
// cannot have, never itself, at most 1,000 per download), and a download
// resumed at start asks the connected server and the servers that answer
// over UDP, after a quit and after a kill.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Wire.h"

namespace {

using namespace harness;
using wire::loopbackId;

constexpr uint32_t ipOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Logs in to the first server listed, searches and starts the download of
// the first result.
void startDownload(ClientProcess& client, ScriptedServer& server, const std::string& word) {
    client.send("c 1");
    ASSERT_FALSE(server.waitLogin().raw.empty()) << client.output();
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();
    client.send("s " + word);
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    client.send("d 1");
}

TEST(SourceAskingProgram, SourcesNoHostCanHaveAndThisClientItselfAreDropped) {
    const std::string data = wire::patternBytes(150000, 5);
    ScriptedPeer good;
    const std::string hash = good.share("wanted.bin", data);
    ScriptedServer connected;
    ScriptedServer other;
    connected.addResult(wire::fileRecord(hash, "wanted.bin", uint32_t(data.size())));
    ClientOptions options;
    options.servers = {connected.port(), other.port()};
    ClientProcess client(options);
    // Over TCP (0x42) from the connected server, and over UDP (155) from
    // the other one.
    const std::vector<std::pair<uint32_t, int>> refused = {
        {ipOf(0, 1, 2, 3), 4662},
        {ipOf(224, 0, 0, 1), 4662},
        {ipOf(239, 9, 9, 9), 4662},
        {0xFFFFFFFFu, 4662},
        {loopbackId(6), 0},
        {0, 4662},
        {loopbackId(10), client.peerPort()},
    };
    for (const auto& [id, port] : refused)
        connected.addSource(hash, id, port);
    // The file comes only from the source of the UDP answer, so that both
    // answers are in before it completes.
    other.addSource(hash, ipOf(0, 9, 9, 9), 4662);
    other.addSource(hash, loopbackId(10), client.peerPort());
    other.addSource(hash, loopbackId(1), good.port());

    client.start();
    client.send("verbose");
    startDownload(client, connected, "wanted");
    const std::string got = waitForFile(client.incomingDir() + "/wanted.bin", data.size());
    EXPECT_TRUE(got == data);
    ASSERT_TRUE(client.waitFor("Source 0.9.9.9:4662 dropped: no address of a host\n"))
        << client.output();
    const std::string out = client.output();
    for (const char* line : {"Source 0.1.2.3:4662 dropped: no address of a host\n",
                             "Source 224.0.0.1:4662 dropped: no address of a host\n",
                             "Source 239.9.9.9:4662 dropped: no address of a host\n",
                             "Source 255.255.255.255:4662 dropped: no address of a host\n",
                             "Source 127.0.0.6:0 dropped: no ID or port\n",
                             "Source 0.0.0.0:4662 dropped: no ID or port\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    const std::string self =
        "Source 127.0.0.10:" + std::to_string(client.peerPort()) + " dropped: this client\n";
    EXPECT_GE(countOf(out, self), 1u) << out;
    EXPECT_EQ(client.quit(), 1);
}

TEST(SourceAskingProgram, ADownloadKeepsAtMostOneThousandSources) {
    ScriptedServer server;
    const std::string hash(16, '\x44');
    server.addResult(wire::fileRecord(hash, "many.bin", 400000));
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    client.start();
    client.send("verbose");
    const size_t frames = server.frameCount();
    startDownload(client, server, "many");
    const auto ask = server.waitFrame(0x19, 30s, frames);
    ASSERT_TRUE(ask.has_value()) << client.output();
    // 1,020 sources in four messages: low IDs, which are called back
    // through the server and never dialled.
    for (int message = 0; message < 4; message++) {
        std::vector<std::pair<uint32_t, int>> entries;
        for (int i = 0; i < 255; i++)
            entries.push_back({uint32_t(message * 255 + i + 1), 4662});
        server.sendFrame(ask->link, ScriptedServer::sources(hash, entries));
    }
    // The last one, low ID 1020, is among the 20 beyond 1,000.
    ASSERT_TRUE(
        client.waitFor("Source 252.3.0.0:4662 dropped: the download has its most sources\n"))
        << client.output().substr(0, 3000);
    EXPECT_EQ(countOf(client.output(), "dropped: the download has its most sources\n"), 20u);
    EXPECT_EQ(client.quit(), 1);
}

// Where one run of the program begins on a server: what it had recorded.
struct RunStart {
    size_t frames;
    size_t datagrams;
    int logins;
};

int loginCount(ScriptedServer& server) {
    int n = 0;
    while (server.loginLink(n) >= 0)
        n++;
    return n;
}

RunStart runStart(ScriptedServer& server) {
    return {server.frameCount(), server.datagrams().size(), loginCount(server)};
}

// The resumed download of hash asks the server the program logged in to
// over TCP and the other one, once it answered its status request, over
// UDP.
void expectResumedAsks(ClientProcess& client, ScriptedServer& a, ScriptedServer& b,
                       const std::string& hash) {
    const RunStart startA = runStart(a);
    const RunStart startB = runStart(b);
    client.start();
    client.send("c 1");
    ASSERT_TRUE(eventually([&] {
        return loginCount(a) > startA.logins || loginCount(b) > startB.logins;
    })) << client.output();
    const bool onA = loginCount(a) > startA.logins;
    ScriptedServer& tcp = onA ? a : b;
    ScriptedServer& udp = onA ? b : a;
    const RunStart& tcpStart = onA ? startA : startB;
    const RunStart& udpStart = onA ? startB : startA;
    const auto asked = tcp.waitFrame(0x19, 30s, tcpStart.frames);
    ASSERT_TRUE(asked.has_value()) << client.output();
    EXPECT_EQ(asked->body, hash);
    const auto askedByUdp = udp.waitDatagram(154, 30s, udpStart.datagrams);
    ASSERT_TRUE(askedByUdp.has_value()) << client.output();
    EXPECT_EQ(askedByUdp->body, hash);
}

TEST(SourceAskingProgram, AResumedDownloadAsksForSourcesAfterAQuitAndAfterAKill) {
    ScriptedServer a;
    ScriptedServer b;
    const std::string hash(16, '\x55');
    a.addResult(wire::fileRecord(hash, "resume.bin", 300000));
    b.addResult(wire::fileRecord(hash, "resume.bin", 300000));
    ClientOptions options;
    options.servers = {a.port(), b.port()};
    ClientProcess client(options);
    client.start();
    const size_t frames = a.frameCount();
    startDownload(client, a, "resume");
    ASSERT_TRUE(a.waitFrame(0x19, 30s, frames).has_value()) << client.output();
    // Nobody has the file: it stays at "Looking..." and is saved at exit.
    EXPECT_EQ(client.quit(), 1);

    expectResumedAsks(client, a, b, hash);
    client.kill(SIGKILL);
    EXPECT_EQ(client.wait(), 128 + SIGKILL);

    expectResumedAsks(client, a, b, hash);
    EXPECT_EQ(client.quit(), 1);
}

}  // namespace
