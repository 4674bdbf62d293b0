// What the server links take from outside: UDP answers only as asked (from
// the server's address and port, for what was asked, within 35 s), the
// bounds of the server list, and the source timers that follow the servers
// as they connect, answer, join and leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client/server/ExServer.h"
#include "client/server/ServerManager.h"
#include "client/server/ServerSourceTimer.h"
#include "framework/MD4Hash.h"
#include "framework/SN_FindStr.h"
#include "framework/Search.h"
#include "tests/client/server/ServerTestSupport.h"

namespace servertest {
namespace {

constexpr uint32_t ipOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

uint32_t u32At(const std::string& data, size_t at) {
    return uint8_t(data[at]) | uint8_t(data[at + 1]) << 8 | uint8_t(data[at + 2]) << 16 |
           uint32_t(uint8_t(data[at + 3])) << 24;
}

MD4Hash hashOf(int first) {
    MD4Hash hash;
    for (int i = 0; i < 16; i++) {
        hash.bytes[i] = static_cast<unsigned char>(first + i);
    }
    return hash;
}

std::string bytesOf(const MD4Hash& hash) {
    return std::string(reinterpret_cast<const char*>(hash.bytes), 16);
}

// Sends data to the client's link of udp, from another loopback port.
void sendFromAnotherPort(const ScriptedUdpServer& udp, const std::string& data) {
    int port = 0;
    const int fd = nettest::listenLoopback(&port, SOCK_DGRAM);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::sendto(fd, data.data(), data.size(), 0,
                       reinterpret_cast<const sockaddr*>(&udp.from), sizeof udp.from),
              static_cast<ssize_t>(data.size()));
    ::close(fd);
}

class AnswersTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        ui.verbose = true;
        ExServer::clockSkewMs = 0;
    }
    void TearDown() override {
        ExServer::clockSkewMs = 0;
        ServerFixture::TearDown();
    }
    int historyOf(int port) {
        ServerList* list = serverManager.getServers();
        list->lock();
        ServerMeta* found = list->find(kLoopback, port);
        const int history = found != nullptr ? found->history : -1;
        list->unlock();
        return history;
    }
    // Waits for the n-th debug line that drops an unasked datagram.
    bool dropped(int opcode, int n) {
        const std::string line = "unasked datagram " + std::to_string(opcode) + " from";
        return eventually([&] {
            const std::string text = ui.text();
            int found = 0;
            for (size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + 1)) {
                found++;
            }
            return found >= n;
        });
    }
    static std::string result(const char* name) {
        FileMeta record;
        record.setName(name);
        return bytes({0xE3, 0x99}) + written([&](zq_file* f) { record.toNetwork(f); });
    }
};

TEST_F(AnswersTest, AStatusAnswerIsTakenOnceWithTheSentTimeWithinItsWindow) {
    ScriptedUdpServer udp;
    ASSERT_TRUE(serverManager.addServer(kLoopback, udp.tcpPort()));
    serverManager.tick(1);
    const std::string request = udp.receive();
    ASSERT_EQ(request.substr(0, 2), bytes({0xE3, 0x96}));
    const uint32_t sentAt = u32At(request, 2);
    // Another time than the one sent, then one from the server's address
    // but another port: both dropped.
    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt + 1) + u32(22) + u32(1));
    ASSERT_TRUE(dropped(151, 1)) << ui.text();
    sendFromAnotherPort(udp, bytes({0xE3, 0x97}) + u32(sentAt) + u32(33) + u32(1));
    // After the window, the right answer is dropped too.
    ExServer::clockSkewMs = ExServer::answerWindowMs + 1;
    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt) + u32(44) + u32(1));
    ASSERT_TRUE(dropped(151, 2));
    EXPECT_EQ(historyOf(udp.tcpPort()), 1);
    EXPECT_EQ(usersOf(udp.tcpPort()), 0);

    // Within it (30 s on), it is taken once; the same answer again is
    // dropped.
    ExServer::clockSkewMs = ExServer::answerWindowMs - 5000;
    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt) + u32(55) + u32(1));
    ASSERT_TRUE(eventually([&] { return usersOf(udp.tcpPort()) == 55; }));
    EXPECT_EQ(historyOf(udp.tcpPort()), 0);
    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt) + u32(66) + u32(1));
    ASSERT_TRUE(dropped(151, 3));
    EXPECT_EQ(usersOf(udp.tcpPort()), 55);
}

TEST_F(AnswersTest, SearchResultsAreTakenOnlyForTheCurrentSearchSentToThatServer) {
    ScriptedIndexServer index;
    ScriptedUdpServer udp;
    ASSERT_TRUE(serverManager.addServer(kLoopback, udp.tcpPort()));
    logIn(index);
    serverManager.tick(1);
    ASSERT_EQ(udp.receive().substr(0, 2), bytes({0xE3, 0x96}));

    // Only pinged: a result is dropped.
    udp.reply(result("pinged.txt"));
    ASSERT_TRUE(dropped(153, 1)) << ui.text();

    Search search;
    search.add(new SN_FindStr("abc"), SEARCH_AND);
    serverManager.search(&search, true);
    ASSERT_EQ(index.receiveFrame().substr(0, 1), bytes({0x16}));
    serverManager.searchNextServer(&search, true);
    ASSERT_EQ(udp.receive().substr(0, 2), bytes({0xE3, 0x98}));
    udp.reply(result("asked.txt"));
    ASSERT_TRUE(eventually([&] { return ui.results() == "asked.txt;"; }));

    // Past the window, and after a newer search, results are dropped.
    ExServer::clockSkewMs = ExServer::answerWindowMs + 1;
    udp.reply(result("late.txt"));
    ASSERT_TRUE(dropped(153, 2));
    ExServer::clockSkewMs = 0;
    serverManager.search(&search, true);
    udp.reply(result("older-search.txt"));
    ASSERT_TRUE(dropped(153, 3));

    // One search takes at most 1,000 UDP results.
    serverManager.searchNextServer(&search, true);
    ASSERT_EQ(udp.receive().substr(0, 2), bytes({0xE3, 0x98}));
    for (int i = 1; i < ServerManager::udpResultLimit; i++) {
        ASSERT_TRUE(serverManager.takeUdpResult());
    }
    udp.reply(result("last.txt"));
    ASSERT_TRUE(eventually([&] { return ui.results() == "asked.txt;last.txt;"; }));
    udp.reply(result("beyond.txt"));
    ASSERT_TRUE(eventually([&] {
        return ui.text().find("beyond the 1000 of one search dropped") != std::string::npos;
    }));
    EXPECT_EQ(ui.results(), "asked.txt;last.txt;");

    // A new search the client cannot send (no server) still ends the one
    // before: its late results are dropped.
    serverManager.search(&search, true);
    ASSERT_EQ(index.receiveFrame().substr(0, 1), bytes({0x16}));
    serverManager.searchNextServer(&search, true);
    ASSERT_EQ(udp.receive().substr(0, 2), bytes({0xE3, 0x98}));
    serverManager.disconnect();
    ASSERT_TRUE(eventually([] { return serverManager.getCurrent() == nullptr; }));
    serverManager.search(&search, true);
    udp.reply(result("replaced.txt"));
    ASSERT_TRUE(dropped(153, 4));
    EXPECT_EQ(ui.results(), "asked.txt;last.txt;");
}

TEST_F(AnswersTest, SourcesAndFailedCallbacksAreTakenOnlyForWhatWasAsked) {
    ScriptedIndexServer index;
    ScriptedUdpServer udp;
    logIn(index);
    ASSERT_TRUE(serverManager.addServer(kLoopback, udp.tcpPort()));
    const MD4Hash asked = hashOf(1);
    const MD4Hash other = hashOf(40);
    ASSERT_TRUE(serverManager.askSources(IPPort{kLoopback, udp.tcpPort()}, asked));
    ASSERT_EQ(udp.receive(), bytes({0xE3, 0x9A}) + bytesOf(asked));
    ASSERT_TRUE(serverManager.askCallback(kLoopback, udp.tcpPort(), 0x1234));
    ASSERT_EQ(udp.receive().substr(0, 2), bytes({0xE3, 0x9C}));
    // A server address no server can have (a peer's hello names its
    // server) is sent nothing.
    for (const IPPort& nowhere : {IPPort{ipOf(0, 1, 2, 3), 4661}, IPPort{ipOf(224, 0, 0, 1), 4661},
                                  IPPort{0xFFFFFFFFu, 4661}, IPPort{kLoopback, 0}}) {
        EXPECT_FALSE(serverManager.askCallback(nowhere.ip, nowhere.port, 0x1234)) << nowhere.ip;
        EXPECT_FALSE(serverManager.askSources(nowhere, asked)) << nowhere.ip;
    }
    EXPECT_EQ(serverManager.exServerCount(), 1);

    // What was asked passes (no download has the hash: nothing more).
    udp.reply(bytes({0xE3, 0x9B}) + bytesOf(asked) + bytes({0}));
    udp.reply(bytes({0xE3, 0x9E}) + u32(0x1234));
    // Another hash, another ID: dropped.
    udp.reply(bytes({0xE3, 0x9B}) + bytesOf(other) + bytes({0}));
    udp.reply(bytes({0xE3, 0x9E}) + u32(0x1235));
    ASSERT_TRUE(dropped(155, 1)) << ui.text();
    ASSERT_TRUE(dropped(158, 1));
    // Past the window what was asked is dropped as well.
    ExServer::clockSkewMs = ExServer::answerWindowMs + 1;
    udp.reply(bytes({0xE3, 0x9B}) + bytesOf(asked) + bytes({0}));
    udp.reply(bytes({0xE3, 0x9E}) + u32(0x1234));
    ASSERT_TRUE(dropped(155, 2));
    ASSERT_TRUE(dropped(158, 2));
    EXPECT_EQ(ui.text().find("Damaged"), std::string::npos);
}

TEST_F(AnswersTest, TheServerListRefusesAddressesNoServerCanHaveAndHoldsAtMostOneThousand) {
    struct Row {
        uint32_t ip;
        int port;
        bool added;
    };
    const Row rows[] = {
        {ipOf(127, 0, 0, 2), 4661, true},  {ipOf(1, 2, 3, 4), 1, true},
        {ipOf(5, 6, 7, 0), 65535, true},   {0, 4661, false},
        {ipOf(0, 9, 9, 9), 4661, false},   {ipOf(224, 0, 0, 1), 4661, false},
        {ipOf(239, 1, 2, 3), 4661, false}, {0xFFFFFFFFu, 4661, false},
        {ipOf(127, 0, 0, 3), 0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(serverManager.addServer(row.ip, row.port), row.added) << std::hex << row.ip;
    }
    ServerList* list = serverManager.getServers();
    EXPECT_EQ(list->count(), 3);
    for (int i = 3; i < ServerList::maxServers; i++) {
        ASSERT_TRUE(
            serverManager.addServer(ipOf(127, 1, uint32_t(i / 250), uint32_t(i % 250 + 1)), 4661));
    }
    EXPECT_EQ(list->count(), 1000);
    // Full: a new server is refused, a known one is still known.
    EXPECT_FALSE(serverManager.addServer(ipOf(127, 2, 0, 1), 4661));
    EXPECT_TRUE(serverManager.addServer(ipOf(127, 0, 0, 2), 4661));
    ServerMeta described;
    described.ip = ipOf(127, 2, 0, 2);
    described.port = 4661;
    serverManager.mergeServer(&described);
    EXPECT_EQ(list->count(), 1000);

    // A list file: more than 1,000 servers and addresses no server can have.
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/server.met";
    {
        ServerList big;
        for (int i = 0; i < 1100; i++) {
            ServerMeta server;
            server.ip = i % 100 == 0 ? ipOf(224, 0, 0, uint32_t(i / 100))
                                     : ipOf(127, 3, uint32_t(i / 250), uint32_t(i % 250 + 1));
            server.port = 4661;
            big.getList()->add(new ServerMeta());
            static_cast<ServerMeta*>(big.getList()->get(i))->copy(&server);
        }
        ASSERT_TRUE(big.save(path.c_str()));
    }
    serverManager.addServersFromFile(path.c_str());
    EXPECT_EQ(list->count(), 1000);
    list->deleteAll();
    ui.clear();
    // Loaded, the file keeps every server it saved beyond the cap; only the
    // 11 multicast ones are dropped, and said so. Full, the list takes no
    // new server; what it holds is saved as it was read.
    serverManager.loadServers(path.c_str());
    EXPECT_EQ(list->count(), 1089);
    EXPECT_EQ(ui.text(), "Warning: " + path +
                             " names 11 servers at addresses no server can have; they were "
                             "dropped.\n");
    list->lock();
    EXPECT_EQ(static_cast<ServerMeta*>(list->getList()->getUnlocked(0))->ip, ipOf(127, 3, 0, 2));
    LLNode* cursor = nullptr;
    int refused = 0;
    while (void* value = LL::iterate(list->getList(), &cursor)) {
        refused += !isDialableAddress(static_cast<ServerMeta*>(value)->ip, 4661);
    }
    list->unlock();
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(serverManager.addServer(ipOf(127, 2, 0, 1), 4661));
    EXPECT_TRUE(serverManager.addServer(ipOf(127, 3, 0, 2), 4661));
    serverManager.mergeServer(&described);
    EXPECT_EQ(list->count(), 1089);
    // Saved and loaded again into an empty list: what it said loading.
    auto reloaded = [&] {
        EXPECT_TRUE(list->save(path.c_str()));
        list->deleteAll();
        ui.clear();
        serverManager.loadServers(path.c_str());
        return ui.text();
    };
    EXPECT_EQ(reloaded(), "");
    EXPECT_EQ(list->count(), 1089);
    list->deleteAll();
    // Within the cap, loading says nothing.
    serverManager.addServer(kLoopback, 4661);
    EXPECT_EQ(reloaded(), "");
    EXPECT_EQ(list->count(), 1);
}

TEST_F(AnswersTest, SourceTimersFollowTheServersAsTheyAnswerAndConnect) {
    ScriptedIndexServer index;
    ScriptedUdpServer answering;
    ScriptedUdpServer silent;
    ASSERT_TRUE(serverManager.addServer(kLoopback, answering.tcpPort()));
    ASSERT_TRUE(serverManager.addServer(kLoopback, silent.tcpPort()));
    ASSERT_TRUE(serverManager.addServer(kLoopback, index.port));
    // Every server waits for its status answer, as at start.
    serverManager.tick(1);
    const std::string request = answering.receive();
    ASSERT_EQ(request.substr(0, 2), bytes({0xE3, 0x96}));
    ASSERT_EQ(silent.receive().substr(0, 2), bytes({0xE3, 0x96}));

    LL timers;
    uint32_t epoch = serverManager.sourceTimerEpoch();
    serverManager.makeSourceTimers(&timers);
    EXPECT_EQ(timers.count(), 0);

    auto ports = [&timers] {
        std::string out;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&timers, &cursor)) {
            out += std::to_string(static_cast<ServerSourceTimer*>(value)->address.port) + ";";
        }
        return out;
    };
    // The answer changes the epoch; the refreshed timers hold that server.
    answering.reply(bytes({0xE3, 0x97}) + request.substr(2, 4) + u32(1) + u32(1));
    ASSERT_TRUE(eventually([&] { return serverManager.sourceTimerEpoch() != epoch; }));
    ASSERT_TRUE(eventually([&] { return historyOf(answering.tcpPort()) == 0; }));
    serverManager.refreshSourceTimers(&timers);
    EXPECT_EQ(ports(), std::to_string(answering.tcpPort()) + ";");
    static_cast<ServerSourceTimer*>(timers.get(0))->countdown = 5;

    // The server that connects comes first whatever its history, and is
    // asked only once it has given the client its ID.
    epoch = serverManager.sourceTimerEpoch();
    serverManager.connectTo(new IPPort{kLoopback, index.port});
    ASSERT_TRUE(index.accept());
    ASSERT_EQ(index.receiveFrame().substr(0, 1), bytes({0x01}));
    ASSERT_TRUE(eventually([&] { return serverManager.getCurrent() != nullptr; }));
    EXPECT_NE(serverManager.sourceTimerEpoch(), epoch);
    serverManager.refreshSourceTimers(&timers);
    EXPECT_EQ(ports(),
              std::to_string(index.port) + ";" + std::to_string(answering.tcpPort()) + ";");
    // The answering server kept its countdown; the new one is due.
    EXPECT_EQ(static_cast<ServerSourceTimer*>(timers.get(1))->countdown, 5);
    ServerSourceTimer* first = static_cast<ServerSourceTimer*>(timers.get(0));
    first->tick(1);
    const MD4Hash hash = hashOf(7);
    EXPECT_FALSE(first->due(hash));
    index.sendFrame(bytes({0x40}) + u32(0x0200007F));
    ASSERT_EQ(index.receiveFrame(), bytes({0x14}));
    ASSERT_TRUE(eventually([] { return serverManager.getCurrent()->isLoggedIn(); }));
    EXPECT_TRUE(first->due(hash));
    EXPECT_EQ(index.receiveFrame().substr(0, 17), bytes({0x19}) + bytesOf(hash));

    // A new status request leaves the answering server its timer and
    // countdown: it is not asked twice in 20 minutes for its ping's sake.
    serverManager.tick(ServerManager::pingInterval + 1);
    ASSERT_TRUE(eventually([&] { return historyOf(answering.tcpPort()) == 1; }));
    serverManager.refreshSourceTimers(&timers);
    EXPECT_EQ(ports(),
              std::to_string(index.port) + ";" + std::to_string(answering.tcpPort()) + ";");
    EXPECT_EQ(static_cast<ServerSourceTimer*>(timers.get(1))->countdown, 5);

    // The connected server (its status requests unanswered) leaves: it
    // keeps its timer and countdown among the others, and has them first
    // again when it reconnects, so it is not asked again before its time.
    ASSERT_GT(historyOf(index.port), 0);
    serverManager.disconnect();
    ASSERT_TRUE(eventually([] { return serverManager.getCurrent() == nullptr; }));
    index.dropClient();
    serverManager.refreshSourceTimers(&timers);
    auto countdownOf = [&timers](int port) {
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&timers, &cursor)) {
            const ServerSourceTimer* timer = static_cast<ServerSourceTimer*>(value);
            if (timer->address.port == port) {
                return timer->countdown;
            }
        }
        return -1;
    };
    EXPECT_EQ(timers.count(), 2);
    EXPECT_EQ(countdownOf(index.port), 0);
    EXPECT_EQ(countdownOf(answering.tcpPort()), 5);
    serverManager.connectTo(new IPPort{kLoopback, index.port});
    ASSERT_TRUE(index.accept());
    ASSERT_EQ(index.receiveFrame().substr(0, 1), bytes({0x01}));
    ASSERT_TRUE(eventually([&] { return serverManager.getCurrent() != nullptr; }));
    serverManager.refreshSourceTimers(&timers);
    EXPECT_EQ(ports(),
              std::to_string(index.port) + ";" + std::to_string(answering.tcpPort()) + ";");
    EXPECT_EQ(static_cast<ServerSourceTimer*>(timers.get(0))->countdown, 0);
    EXPECT_EQ(static_cast<ServerSourceTimer*>(timers.get(1))->countdown, 5);

    // A server that leaves the list loses its timer.
    serverManager.removeServer(kLoopback, answering.tcpPort());
    serverManager.refreshSourceTimers(&timers);
    EXPECT_EQ(ports(), std::to_string(index.port) + ";");
    while (void* value = timers.removeAt(0)) {
        delete static_cast<ServerSourceTimer*>(value);
    }
    drainMessages();
}

}  // namespace
}  // namespace servertest
