// The real program against scripted index servers on 127.0.0.1: what it
// takes from the servers it is not connected to (UDP answers only as asked,
// from the server's address and port) and the bounds of a server's list of
// servers (0x32).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Wire.h"

namespace {

using namespace harness;
using wire::datagramOf;
using wire::loopbackId;
using wire::u16;
using wire::u32;

constexpr uint32_t ipOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

// Sends `command` until what it prints holds `text` (the state it shows
// changes on other threads); the output of the last try, "" when none held.
std::string pollCommand(ClientProcess& client, const std::string& command,
                        const std::string& text) {
    for (int i = 0; i < 60; i++) {
        const size_t mark = client.mark();
        client.send(command);
        if (client.waitFor(text, 1s, mark))
            return client.output().substr(mark);
    }
    return "";
}

ServerOptions silentStatus() {
    ServerOptions options;
    options.answerStatus = false;
    return options;
}

TEST(ServerAnswersProgram, OnlyAnswersItAskedForAreTakenFromOtherServers) {
    const std::string data = wire::patternBytes(200000, 3);
    ScriptedPeer good;
    ScriptedPeer stranger;
    const std::string hash = good.share("wanted.bin", data);
    stranger.share("wanted.bin", data);

    // connected: the TCP server; asked: answers everything it is asked over
    // UDP; silent and pending never answer their status request.
    ScriptedServer connected;
    ServerOptions askedOptions;
    askedOptions.users = 4321;
    ScriptedServer asked(askedOptions);
    ScriptedServer silent(silentStatus());
    ScriptedServer pending(silentStatus());
    connected.addResult(wire::fileRecord(hash, "wanted.bin", uint32_t(data.size())));
    asked.addResult(wire::fileRecord(std::string(16, '\x11'), "asked-b.bin", 1000));
    asked.addSource(hash, loopbackId(1), good.port());

    ClientOptions options;
    options.servers = {connected.port(), asked.port(), silent.port(), pending.port()};
    ClientProcess client(options);
    client.start();
    client.send("c 1");
    ASSERT_FALSE(connected.waitLogin().raw.empty());
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();
    const auto askedPing = asked.waitDatagram(150);
    const auto silentPing = silent.waitDatagram(150);
    const auto pendingPing = pending.waitDatagram(150);
    ASSERT_TRUE(askedPing && silentPing && pendingPing);
    const std::string pendingTime = pendingPing->body.substr(0, 4);

    // Status answers: a second answer to an answered request, a time other
    // than the one sent, the right time from another port: all dropped; the
    // right one from the server is taken.
    ASSERT_TRUE(asked.waitDatagram(150).has_value());
    ASSERT_TRUE(pollCommand(client, "vm", "4321") != "");
    asked.sendDatagram(datagramOf(151, askedPing->body.substr(0, 4) + u32(888) + u32(1)));
    silent.sendDatagram(
        datagramOf(151, u32(wire::readU32(silentPing->body, 0) + 1) + u32(777) + u32(1)));
    pending.sendDatagramFrom(datagramOf(151, pendingTime + u32(999) + u32(1)), loopbackId(1));
    pending.sendDatagram(datagramOf(151, pendingTime + u32(555) + u32(1)));
    const std::string servers = pollCommand(client, "vm", "555");
    ASSERT_NE(servers, "") << client.output();
    EXPECT_EQ(servers.find("888"), std::string::npos) << servers;
    EXPECT_EQ(servers.find("777"), std::string::npos) << servers;
    EXPECT_EQ(servers.find("999"), std::string::npos) << servers;

    // Search results: from a server only pinged, and from the searched
    // server's address but another port: dropped.
    client.send("s wanted");
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    silent.sendDatagram(
        datagramOf(153, wire::fileRecord(std::string(16, '\x22'), "from-c.txt", 5)));
    const size_t before = asked.datagrams().size();
    client.send("xs");
    ASSERT_TRUE(asked.waitDatagram(152, 20s, before).has_value());
    asked.sendDatagramFrom(
        datagramOf(153, wire::fileRecord(std::string(16, '\x33'), "wrong-port.txt", 5)),
        loopbackId(1));
    const std::string results = pollCommand(client, "vr", "asked-b.bin");
    ASSERT_NE(results, "") << client.output();
    EXPECT_NE(results.find("wanted.bin"), std::string::npos);
    EXPECT_EQ(results.find("from-c.txt"), std::string::npos) << results;
    EXPECT_EQ(results.find("wrong-port.txt"), std::string::npos) << results;

    // Sources: a server never asked names the stranger, and so does the
    // asked server's address from another port; only the asked answer's
    // source is dialled, and the file comes from it.
    const std::string strangerEntry =
        std::string(1, '\x01') + u32(loopbackId(1)) + u16(unsigned(stranger.port()));
    silent.sendDatagram(datagramOf(155, hash + strangerEntry));
    const size_t beforeDownload = asked.datagrams().size();
    client.send("d 1");
    ASSERT_TRUE(asked.waitDatagram(154, 30s, beforeDownload).has_value()) << client.output();
    asked.sendDatagramFrom(datagramOf(155, hash + strangerEntry), loopbackId(1));
    silent.sendDatagram(datagramOf(155, hash + strangerEntry));
    const std::string got = waitForFile(client.incomingDir() + "/wanted.bin", data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(stranger.linkCount(), 0);
    EXPECT_EQ(client.quit(), 1);
}

// The address table of a server list (0x32): only entries a server can have
// are kept.
TEST(ServerAnswersProgram, AServerListKeepsOnlyAddressesAServerCanHave) {
    ScriptedServer server;
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    client.start();
    client.send("c 1");
    ASSERT_TRUE(server.waitFrame(0x14).has_value()) << client.output();
    const std::vector<std::pair<uint32_t, int>> table = {
        {ipOf(127, 0, 0, 2), 4661},  {ipOf(127, 0, 0, 3), 1},
        {ipOf(127, 0, 0, 4), 65535}, {0, 4661},
        {ipOf(0, 1, 2, 3), 4661},    {ipOf(0, 0, 0, 127), 4661},
        {ipOf(224, 0, 0, 1), 4661},  {ipOf(239, 255, 255, 255), 4661},
        {0xFFFFFFFFu, 4661},         {ipOf(127, 0, 0, 5), 0},
    };
    server.sendFrame(server.loginLink(), ScriptedServer::serverList(table));
    const std::string listed = pollCommand(client, "vm", "127.0.0.4 : 65535");
    ASSERT_NE(listed, "") << client.output();
    EXPECT_NE(listed.find("127.0.0.2 : 4661"), std::string::npos);
    EXPECT_NE(listed.find("127.0.0.3 : 1"), std::string::npos);
    for (const char* refused : {"0.0.0.0", "0.1.2.3", "127.0.0.0", "224.0.0.1", "239.255.255.255",
                                "255.255.255.255", "127.0.0.5"}) {
        EXPECT_EQ(listed.find(std::string("\t") + refused + " :"), std::string::npos) << refused;
    }
    EXPECT_EQ(client.quit(), 1);
    // What was saved is what was listed: the connected server and three.
    const std::string met = testsupport::readFile(client.file("server.met"));
    ASSERT_GE(met.size(), 5u);
    EXPECT_EQ(wire::readU32(met, 1), 4u);
}

// However many servers the lists name, the client keeps 1,000, and the
// console's add says so when the list is full.
TEST(ServerAnswersProgram, TheServerListHoldsAtMostOneThousandServers) {
    ScriptedServer server;
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    client.start();
    client.send("c 1");
    ASSERT_TRUE(server.waitFrame(0x14).has_value()) << client.output();
    // 5 lists of 255 loopback servers (nobody listens there).
    for (int list = 0; list < 5; list++) {
        std::vector<std::pair<uint32_t, int>> entries;
        for (int i = 0; i < 255; i++)
            entries.push_back({ipOf(127, 20, uint32_t(list), uint32_t(i + 1)), 4661});
        server.sendFrame(server.loginLink(), ScriptedServer::serverList(entries));
    }
    // The list is full once the 999th named server is in (the connected
    // server is the first); every later one is refused.
    ASSERT_NE(pollCommand(client, "vm", "127.20.3.234 : 4661"), "");
    client.send("n 127.30.0.1 4661");
    ASSERT_TRUE(
        client.waitFor("The server list is full (1000 servers): 127.30.0.1 was not added.\n"))
        << client.output().substr(client.output().size() > 2000 ? client.output().size() - 2000
                                                                : 0);
    EXPECT_EQ(client.quit(), 1);
    const std::string met = testsupport::readFile(client.file("server.met"));
    ASSERT_GE(met.size(), 5u);
    EXPECT_EQ(wire::readU32(met, 1), 1000u);
    EXPECT_EQ(met.find(u32(ipOf(127, 30, 0, 1)) + u16(4661)), std::string::npos);
    EXPECT_NE(met.find(u32(ipOf(127, 20, 3, 234)) + u16(4661)), std::string::npos);
    EXPECT_EQ(met.find(u32(ipOf(127, 20, 3, 235)) + u16(4661)), std::string::npos);
    EXPECT_EQ(met.find(u32(ipOf(127, 20, 4, 1)) + u16(4661)), std::string::npos);
}

// A stored server.met keeps every server it saved, also past the cap (which
// then refuses a new one), and drops only addresses no server can have.
TEST(ServerAnswersProgram, AStoredServerListKeepsItsServersPastTheCap) {
    ClientProcess client;
    const std::vector<std::pair<uint32_t, int>> refused = {
        {ipOf(0, 1, 2, 3), 4661},
        {ipOf(224, 0, 0, 1), 4661},
        {0xFFFFFFFFu, 4661},
        {ipOf(127, 0, 0, 9), 0},
    };
    constexpr int kStored = 1050;
    std::string met = "\x0E" + u32(uint32_t(kStored + refused.size()));
    auto entry = [](uint32_t ip, int port) { return u32(ip) + u16(unsigned(port)) + u32(0); };
    for (int i = 0; i < kStored; i++) {
        met += entry(ipOf(127, 40, uint32_t(i / 250), uint32_t(i % 250 + 1)), 4661);
        if (i == 500) {
            for (const auto& [ip, port] : refused)
                met += entry(ip, port);
        }
    }
    testsupport::writeFile(client.file("server.met"), met);
    client.start();
    ASSERT_TRUE(
        client.waitFor(" names 4 servers at addresses no server can have; they were "
                       "dropped.\n"))
        << client.output();
    client.send("n 127.30.0.1 4661");
    ASSERT_TRUE(
        client.waitFor("The server list is full (1000 servers): 127.30.0.1 was not added.\n"))
        << client.output();
    EXPECT_EQ(client.quit(), 1);
    const std::string saved = testsupport::readFile(client.file("server.met"));
    ASSERT_GE(saved.size(), 5u);
    EXPECT_EQ(wire::readU32(saved, 1), uint32_t(kStored));
    EXPECT_NE(saved.find(u32(ipOf(127, 40, 0, 1)) + u16(4661)), std::string::npos);
    EXPECT_NE(saved.find(u32(ipOf(127, 40, 4, 50)) + u16(4661)), std::string::npos);
    EXPECT_EQ(saved.find(u32(ipOf(127, 30, 0, 1)) + u16(4661)), std::string::npos);
    for (const auto& [ip, port] : refused)
        EXPECT_EQ(saved.find(u32(ip) + u16(unsigned(port))), std::string::npos) << std::hex << ip;
}

}  // namespace
