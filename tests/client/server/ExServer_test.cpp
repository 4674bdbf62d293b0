// The UDP links to index servers against scripted UDP servers on 127.0.0.1:
// status requests and answers, dropping servers that stop answering, the
// limit on links, idle links closing, extended searches, source and callback
// requests, and damaged datagrams.

#include "client/server/ExServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/server/ServerManager.h"
#include "client/server/ServerSourceTimer.h"
#include "framework/MD4Hash.h"
#include "framework/SN_FindStr.h"
#include "framework/Search.h"
#include "tests/client/server/ServerTestSupport.h"

namespace servertest {
namespace {

class ExServerTest : public ServerFixture {
protected:
    ServerMeta* entry(int port) {
        ServerList* list = serverManager.getServers();
        list->lock();
        ServerMeta* found = list->find(kLoopback, port);
        list->unlock();
        return found;
    }
    static uint32_t u32At(const std::string& data, size_t at) {
        return uint8_t(data[at]) | uint8_t(data[at + 1]) << 8 | uint8_t(data[at + 2]) << 16 |
               uint32_t(uint8_t(data[at + 3])) << 24;
    }
};

TEST_F(ExServerTest, AStatusAnswerSetsPingUsersAndFiles) {
    ScriptedUdpServer udp;
    ASSERT_TRUE(serverManager.addServer(kLoopback, udp.tcpPort()));
    // Loaded or added servers are due at the first tick.
    serverManager.tick(1);
    const std::string request = udp.receive();
    ASSERT_EQ(request.size(), 6u);
    EXPECT_EQ(request.substr(0, 2), bytes({0xE3, 0x96}));
    EXPECT_EQ(entry(udp.tcpPort())->history, 1);
    EXPECT_EQ(entry(udp.tcpPort())->pingTimer, 0);
    EXPECT_EQ(serverManager.exServerCount(), 1);
    const uint32_t sentAt = u32At(request, 2);

    // Not the marker: ignored. Cut short: dropped with a line, the link stays.
    udp.reply(bytes({0x00, 0x97}) + u32(sentAt) + u32(1) + u32(2));
    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt) + u32(1));
    ASSERT_TRUE(eventually([&] { return ui.text().find("Damaged") != std::string::npos; }));
    EXPECT_EQ(ui.text(), "Damaged datagram 151 from server 127.0.0.1, dropped.\n");
    EXPECT_EQ(entry(udp.tcpPort())->history, 1);

    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt) + u32(321) + u32(654));
    ASSERT_TRUE(eventually([&] { return usersOf(udp.tcpPort()) == 321; }));
    ServerMeta* server = entry(udp.tcpPort());
    EXPECT_EQ(server->getFiles(), 654);
    EXPECT_EQ(server->history, 0);
    EXPECT_GE(server->ping, 0);
    EXPECT_LT(server->ping, 60000);
    EXPECT_EQ(serverManager.exServerCount(), 1);

    // A link that only receives closes 35 s after it last sent.
    serverManager.tick(ServerManager::exServerIdleLimit + 1);
    EXPECT_EQ(serverManager.exServerCount(), 0);
}

TEST_F(ExServerTest, ServersThatStopAnsweringAreDroppedUnlessPreferred) {
    ScriptedUdpServer silent;
    ScriptedUdpServer preferred;
    ASSERT_TRUE(serverManager.addServer(kLoopback, silent.tcpPort()));
    ASSERT_TRUE(serverManager.addServer(kLoopback, preferred.tcpPort()));
    serverManager.setPreference(kLoopback, preferred.tcpPort(), ServerMeta::prefHigh);
    entry(silent.tcpPort())->history = 6;
    entry(preferred.tcpPort())->history = 6;

    serverManager.tick(1);
    EXPECT_EQ(entry(silent.tcpPort()), nullptr);
    ASSERT_NE(entry(preferred.tcpPort()), nullptr);
    EXPECT_EQ(entry(preferred.tcpPort())->history, 7);
    EXPECT_EQ(preferred.receive().substr(0, 2), bytes({0xE3, 0x96}));
    EXPECT_EQ(silent.receive(300), "<none>");

    // With "servRemove" off nothing is dropped.
    preferences.servRemove = 0;
    ScriptedUdpServer kept;
    ASSERT_TRUE(serverManager.addServer(kLoopback, kept.tcpPort()));
    entry(kept.tcpPort())->history = 9;
    serverManager.tick(1);
    EXPECT_NE(entry(kept.tcpPort()), nullptr);
    EXPECT_EQ(kept.receive().substr(0, 2), bytes({0xE3, 0x96}));
}

TEST_F(ExServerTest, AtMostHalfOfMaxConLinksExist) {
    std::vector<std::unique_ptr<ScriptedUdpServer>> servers;
    for (int i = 0; i < 30; i++) {
        servers.push_back(std::make_unique<ScriptedUdpServer>());
        ASSERT_TRUE(serverManager.addServer(kLoopback, servers.back()->tcpPort()));
    }
    serverManager.tick(1);
    EXPECT_EQ(serverManager.exServerCount(), 22);
    std::vector<bool> asked(servers.size(), false);
    int count = 0;
    for (int round = 0; round < 500 && count < 22; round++) {
        for (size_t i = 0; i < servers.size(); i++) {
            if (!asked[i] && servers[i]->receive(1) != "<none>") {
                asked[i] = true;
                count++;
            }
        }
    }
    EXPECT_EQ(count, 22);
    // The pings come before the idle links close, so the servers left out
    // are asked at the tick after that.
    serverManager.tick(ServerManager::exServerIdleLimit + 1);
    EXPECT_EQ(serverManager.exServerCount(), 0);
    serverManager.tick(1);
    EXPECT_EQ(serverManager.exServerCount(), 8);
    for (size_t i = 0; i < servers.size(); i++) {
        if (!asked[i]) {
            EXPECT_EQ(servers[i]->receive().substr(0, 2), bytes({0xE3, 0x96}));
        }
    }
}

TEST_F(ExServerTest, ExtendedSearchesSkipTheConnectedServerAndEnd) {
    ScriptedIndexServer index;
    ScriptedUdpServer a;
    ScriptedUdpServer b;
    ServerMeta connected;
    connected.ip = kLoopback;
    connected.port = index.port;
    connected.setName("Main");
    serverManager.getServers()->addOrUpdate(&connected);
    ASSERT_TRUE(serverManager.addServer(kLoopback, a.tcpPort()));
    ASSERT_TRUE(serverManager.addServer(kLoopback, b.tcpPort()));
    logIn(index);
    ui.clear();

    Search search;
    search.add(new SN_FindStr("abc"), SEARCH_AND);
    const std::string tree = written([&](zq_file* f) { search.toNetwork(f); });
    serverManager.searchNextServer(&search, true);
    EXPECT_EQ(a.receive(), bytes({0xE3, 0x98}) + tree);
    serverManager.searchNextServer(&search, false);
    EXPECT_EQ(b.receive(), bytes({0xE3, 0x9D}) + tree);
    serverManager.searchNextServer(&search, true);
    serverManager.searchNextServer(&search, true);
    EXPECT_EQ(ui.extended(), "127.0.0.1;127.0.0.1;");
    EXPECT_EQ(ui.text(), "No more servers to extend to.\nNo more servers to extend to.\n");

    // A new search starts again from the first server.
    serverManager.search(&search, true);
    EXPECT_EQ(index.receiveFrame(), bytes({0x16}) + tree);
    serverManager.searchNextServer(&search, true);
    EXPECT_EQ(a.receive(), bytes({0xE3, 0x98}) + tree);

    // A search result from an extended search reaches the interface.
    FileMeta result;
    result.setName("found.txt");
    a.reply(bytes({0xE3, 0x99}) + written([&](zq_file* f) { result.toNetwork(f); }));
    ASSERT_TRUE(eventually([&] { return ui.results() == "found.txt;"; }));
}

TEST_F(ExServerTest, SourceAndCallbackRequestsGoByUdpToAnsweringServers) {
    ScriptedIndexServer index;
    ScriptedUdpServer other;
    logIn(index);
    ASSERT_TRUE(serverManager.addServer(kLoopback, other.tcpPort()));
    MD4Hash hash;
    for (int i = 0; i < 16; i++) {
        hash.bytes[i] = static_cast<unsigned char>(i + 1);
    }
    const std::string hashBytes(reinterpret_cast<char*>(hash.bytes), 16);
    EXPECT_TRUE(serverManager.askSources(IPPort{kLoopback, other.tcpPort()}, hash));
    EXPECT_EQ(other.receive(), bytes({0xE3, 0x9A}) + hashBytes);

    preferences.setClientID(0x0A0B0C0D);
    preferences.port = 4662;
    EXPECT_TRUE(serverManager.askCallback(kLoopback, other.tcpPort(), 0x00001234));
    EXPECT_EQ(other.receive(), bytes({0xE3, 0x9C}) + u32(0x0A0B0C0D) + u16(4662) + u32(0x1234));

    // Sources for a file nobody downloads, a failed callback, a short hash,
    // an unknown opcode: nothing breaks and the link stays.
    other.reply(bytes({0xE3, 0x9B}) + hashBytes + bytes({200}));
    other.reply(bytes({0xE3, 0x9B, 1, 2}));
    other.reply(bytes({0xE3, 0x9E}) + u32(0x1234));
    other.reply(bytes({0xE3, 0x55, 1}));

    // While its status request is unanswered the server is not asked, and a
    // download's timer for it stays due.
    serverManager.tick(1);
    EXPECT_EQ(other.receive().substr(0, 2), bytes({0xE3, 0x96}));
    EXPECT_FALSE(serverManager.askSources(IPPort{kLoopback, other.tcpPort()}, hash));
    ServerSourceTimer timer(kLoopback, other.tcpPort());
    timer.tick(1);
    EXPECT_FALSE(timer.due(hash));
    EXPECT_EQ(timer.countdown, ServerSourceTimer::interval + 1);
    EXPECT_EQ(serverManager.exServerCount(), 1);
    EXPECT_EQ(ui.text().find("Damaged"), std::string::npos);

    // The connected server is asked over its TCP link and comes first.
    ServerSourceTimer direct(kLoopback, index.port);
    direct.tick(1);
    EXPECT_TRUE(direct.due(hash));
    EXPECT_EQ(direct.countdown, 0);
    EXPECT_EQ(index.receiveFrame(), bytes({0x19}) + hashBytes);
    ServerMeta current;
    current.ip = kLoopback;
    current.port = index.port;
    serverManager.getServers()->addOrUpdate(&current);
    entry(index.port)->history = 3;
    entry(other.tcpPort())->history = 1;
    LL timers;
    serverManager.makeSourceTimers(&timers);
    ASSERT_EQ(timers.count(), 1);
    EXPECT_EQ(static_cast<ServerSourceTimer*>(timers.get(0))->address.port, index.port);
    delete static_cast<ServerSourceTimer*>(timers.removeAt(0));
}

}  // namespace
}  // namespace servertest
