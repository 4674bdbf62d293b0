// The index-server link against a scripted index server on 127.0.0.1: the
// login, the client ID, what the client sends once logged in, each server
// message, damaged messages, and the ends of a link before and after login.

#include "client/server/MainServer.h"

#include <gtest/gtest.h>

#include "client/peer/CallbackGate.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/server/ServerManager.h"
#include "framework/ConnectList.h"
#include "framework/MD4Hash.h"
#include "framework/SN_FindStr.h"
#include "framework/Search.h"
#include "tests/client/server/ServerTestSupport.h"

namespace servertest {
namespace {

class MainServerTest : public ServerFixture {};

std::string searchTree() {
    Search search;
    search.add(new SN_FindStr("abc"), SEARCH_AND);
    return written([&](zq_file* f) { search.toNetwork(f); });
}

TEST_F(MainServerTest, LogsInAndLearnsItsClientId) {
    ScriptedIndexServer server;
    serverManager.connectTo(new IPPort{kLoopback, server.port});
    ASSERT_TRUE(server.accept());
    const std::string login = server.receiveFrame();
    EXPECT_EQ(login, bytes({0x01}) + written([](zq_file* f) { preferences.writeUserMeta(f); }));
    EXPECT_EQ(static_cast<int>(login.size()), preferences.userMetaSize() + 1);
    EXPECT_TRUE(eventually([&] { return serverManager.getCurrent() != nullptr; }));
    EXPECT_FALSE(serverManager.getCurrent()->isLoggedIn());

    server.sendFrame(bytes({0x40}) + u32(0x0A0B0C0D));
    // Logging in asks for the server list at once.
    EXPECT_EQ(server.receiveFrame(), bytes({0x14}));
    ASSERT_TRUE(eventually([] { return serverManager.getCurrent()->isLoggedIn(); }));
    EXPECT_EQ(preferences.getClientID(), 0x0A0B0C0Du);
    EXPECT_EQ(preferences.getServerIP(), kLoopback);
    EXPECT_EQ(preferences.getServerPort(), server.port);
    EXPECT_EQ(ui.names(), "127.0.0.1;");
    EXPECT_EQ(ui.text(), "Connecting to 127.0.0.1 ....\nPlaced on connection Queue.\n");
    // The shared files are offered through the work queue.
    EXPECT_TRUE(messageQ.process());
}

TEST_F(MainServerTest, SendsRequestsToTheConnectedServerByteForByte) {
    ScriptedIndexServer server;
    logIn(server);
    Search search;
    search.add(new SN_FindStr("abc"), SEARCH_AND);
    EXPECT_EQ(hex(searchTree()), hex(written([&](zq_file* f) { search.toNetwork(f); })));

    serverManager.search(&search, true);
    EXPECT_EQ(server.receiveFrame(), bytes({0x16}) + searchTree());
    serverManager.search(&search, false);
    EXPECT_EQ(server.receiveFrame(), bytes({0x1A}) + searchTree());

    MD4Hash hash;
    for (int i = 0; i < 16; i++) {
        hash.bytes[i] = static_cast<unsigned char>(0xA0 + i);
    }
    EXPECT_TRUE(serverManager.askSources(IPPort{kLoopback, server.port}, hash));
    EXPECT_EQ(server.receive(22),
              frame(bytes({0x19}) + std::string(reinterpret_cast<char*>(hash.bytes), 16)));
    EXPECT_TRUE(serverManager.askCallback(kLoopback, server.port, 0x00123456));
    EXPECT_EQ(server.receive(10), bytes({0xE3, 5, 0, 0, 0, 0x1C, 0x56, 0x34, 0x12, 0x00}));
    serverManager.moreResults();
    EXPECT_EQ(server.receive(6), bytes({0xE3, 1, 0, 0, 0, 0x21}));

    FileList offer;
    FileMeta* file = new FileMeta();
    file->setName("a.txt");
    offer.add(file);
    const std::string listBytes = written([&](zq_file* f) { offer.toNetwork(f); });
    EXPECT_TRUE(serverManager.publish(&offer));
    EXPECT_EQ(server.receiveFrame(), bytes({0x15}) + listBytes);
    offer.deleteAll();
}

TEST_F(MainServerTest, HandlesEachServerMessage) {
    ScriptedIndexServer server;
    logIn(server);
    ui.clear();

    server.sendFrame(bytes({0x34}) + u32(1000) + u32(5000));
    ASSERT_TRUE(eventually([&] { return ui.stats == 1; }));
    EXPECT_EQ(ui.statsFiles, 5000);
    EXPECT_EQ(ui.statsUsers, 1000);

    // Outside text is printed as it is, never used as a format.
    server.sendFrame(bytes({0x38}) + u16(10) + "hi %s %n!!");
    server.sendFrame(bytes({0x05}));
    ASSERT_TRUE(eventually([&] {
        return ui.text() == "hi %s %n!!\nEither your client or the server is out of date.\n";
    }));

    // Addresses of 0 are no servers.
    server.sendFrame(bytes({0x32, 3}) + u32(0x04030201) + u16(4661) + u32(0) + u16(0) +
                     u32(0x08070605) + u16(4242));
    ASSERT_TRUE(eventually([] { return serverManager.getServers()->count() == 2; }));

    // The server's own description joins the list under the link's address.
    ServerMeta described;
    described.setName("Big Server");
    described.setPreference(ServerMeta::prefHigh);
    server.sendFrame(bytes({0x41}) + written([&](zq_file* f) { described.toNetwork(f); }));
    ASSERT_TRUE(eventually([&] { return ui.names() == "127.0.0.1;Big Server;"; }));
    ServerList* list = serverManager.getServers();
    {
        LLsafe::Held held(list->getList());
        ServerMeta* entry = list->find(kLoopback, server.port);
        ASSERT_NE(entry, nullptr);
        zq_str name;
        EXPECT_STREQ(entry->getName(&name), "Big Server");
        // A server does not rank itself.
        EXPECT_EQ(entry->preference, ServerMeta::prefNormal);
    }

    FileList results;
    FileMeta* found = new FileMeta();
    found->setName("song.mp3");
    results.add(found);
    server.sendFrame(bytes({0x33}) + written([&](zq_file* f) { results.toNetwork(f); }) +
                     bytes({1}));
    results.deleteAll();
    ASSERT_TRUE(eventually([&] { return ui.resultLists == 1; }));
    EXPECT_EQ(ui.resultCount, 1);
    EXPECT_TRUE(ui.moreResults);

    // Read and dropped, each leaving the link open: the ignored messages, a
    // user list with a byte after it, sources for a file nobody downloads
    // (the entries are not even read), a callback request naming a client
    // ID, a failed callback, an unknown opcode.
    server.sendFrame(bytes({0x3E}) + u32(7) + u16(2) + "ab");
    server.sendFrame(bytes({0x3F, 0}));
    server.sendFrame(bytes({0x43}) + u32(0) + bytes({0x99}));
    server.sendFrame(bytes({0x42}) + std::string(16, '\x11') + bytes({200, 1, 2}));
    server.sendFrame(bytes({0x35}) + u32(0x00FFFFFF) + u16(4662));
    server.sendFrame(bytes({0x36}) + u32(0x00001234));
    server.sendFrame(bytes({0x77, 1, 2, 3}));
    server.sendFrame(bytes({0x34}) + u32(1) + u32(2));
    ASSERT_TRUE(eventually([&] { return ui.stats == 2; }));
    EXPECT_EQ(ui.disconnected, 0);
    EXPECT_EQ(ui.text().find("Damaged"), std::string::npos);

    // After login a lost link is reported and nothing reconnects.
    server.dropClient();
    ASSERT_TRUE(eventually([&] { return ui.disconnected == 1; }));
    EXPECT_EQ(serverManager.getCurrent(), nullptr);
    EXPECT_EQ(ui.text().find("Can't connect"), std::string::npos);
    EXPECT_FALSE(messageQ.process());
}

// Whether a connection arrives at the listener within ms.
bool acceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return false;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Read by the socket loop through the gate.
std::atomic<int> gateNow{0};

TEST_F(MainServerTest, CallbackRequestsAreDialledOncePerIdAndNeverToAddressesOfNoHost) {
    ScriptedIndexServer server;
    logIn(server);
    clientList.setSocketPool(&pool);
    callbackGate.clear();
    gateNow = 1000;
    callbackGate.setClock([] { return gateNow.load(); });
    int port = 0;
    const int listener = nettest::listenLoopback(&port);
    const int before = Peer::liveCount();

    // Addresses that name no host, and port 0: never dialled. (Each dial
    // would make a peer connection, counted at once.)
    for (uint32_t refused : {0x01000000u, 0x0A0B0C00u, 0x010000E0u, 0xFFFFFFEFu, 0xFFFFFFFFu})
        server.sendFrame(bytes({0x35}) + u32(refused) + u16(uint16_t(port)));
    server.sendFrame(bytes({0x35}) + u32(kLoopback) + u16(0));
    // Twenty requests for one ID: one dial.
    for (int i = 0; i < 20; i++)
        server.sendFrame(bytes({0x35}) + u32(kLoopback) + u16(uint16_t(port)));
    server.sendFrame(bytes({0x34}) + u32(1) + u32(2));
    ASSERT_TRUE(eventually([&] { return ui.stats == 1; }));
    EXPECT_EQ(Peer::liveCount(), before + 1);
    EXPECT_TRUE(acceptWithin(listener, 10000));
    EXPECT_FALSE(acceptWithin(listener, 300));

    // A minute later the same ID is dialled again.
    gateNow += CallbackGate::redialMs - 1;
    server.sendFrame(bytes({0x35}) + u32(kLoopback) + u16(uint16_t(port)));
    gateNow += 1;
    server.sendFrame(bytes({0x35}) + u32(kLoopback) + u16(uint16_t(port)));
    EXPECT_TRUE(acceptWithin(listener, 10000));

    ::close(listener);
    callbackGate.setClock(nullptr);
    callbackGate.clear();
    clientList.setSocketPool(nullptr);
}

// The gate refuses what no host can have before it remembers anything.
TEST(CallbackGateTest, RefusesAddressesAndPortsOfNoHost) {
    struct Row {
        uint32_t ip;
        int port;
        bool dialable;
    };
    const Row rows[] = {
        {0x0100007F, 4662, true},      // 127.0.0.1
        {0x0100007F, 0, false},        // port 0
        {0x0100007F, 0x10000, false},  // port 0 as the wire's 16 bits hold it
        {0x00000000, 4662, false},     // 0.0.0.0
        {0xFFFFFF00, 4662, false},     // 0.255.255.255
        {0x010000E0, 4662, false},     // 224.0.0.1
        {0xFFFFFFEF, 4662, false},     // 239.255.255.255
        {0x010000DF, 4662, true},      // 223.0.0.1
        {0x010000F0, 4662, true},      // 240.0.0.1
        {0xFFFFFFFF, 4662, false},     // 255.255.255.255
        {0x01000001, 1, true},         // 1.0.0.1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ip);
        CallbackGate gate;
        EXPECT_EQ(gate.admit(row.ip, row.port), row.dialable);
    }
}

TEST(CallbackGateTest, OnceAMinutePerIdAndBoundedInNumber) {
    CallbackGate gate;
    gateNow = 5000;
    gate.setClock([] { return gateNow.load(); });
    EXPECT_TRUE(gate.admit(0x0100007F, 4662));
    // Another port is the same ID.
    EXPECT_FALSE(gate.admit(0x0100007F, 4663));
    EXPECT_TRUE(gate.admit(0x0200007F, 4662));
    gateNow += 59999;
    EXPECT_FALSE(gate.admit(0x0100007F, 4662));
    gateNow += 1;
    EXPECT_TRUE(gate.admit(0x0100007F, 4662));
    // While the table is full of IDs dialled within the minute, new IDs wait.
    gate.clear();
    for (int i = 0; i < CallbackGate::maxRemembered; i++)
        ASSERT_TRUE(gate.admit(0x0000000Au | (uint32_t(i) << 8), 4662));  // 10.x.y.0
    EXPECT_FALSE(gate.admit(0x0B000001, 4662));
    gateNow += CallbackGate::redialMs;
    EXPECT_TRUE(gate.admit(0x0B000001, 4662));
}

struct Damaged {
    const char* what;
    int opcode;
    std::string body;
};

TEST_F(MainServerTest, DamagedMessagesCloseTheLinkAndAddNothing) {
    const Damaged cases[] = {
        {"server list with fewer entries than its count", 0x32,
         bytes({3}) + u32(0x04030201) + u16(4661)},
        {"status cut short", 0x34, u32(10)},
        {"result list with a huge count", 0x33, u32(0x7FFFFFFF)},
        {"result list without its more flag", 0x33, u32(0)},
        {"server description cut short", 0x41, std::string(10, '\0')},
        {"user list with a count and no users", 0x43, u32(1000)},
        {"failed callback cut short", 0x36, u16(1)},
        {"message longer than the frame", 0x38, u16(100) + "abc"},
        {"client ID cut short", 0x40, u16(1)},
        {"callback request cut short", 0x35, u32(0x0200007F)},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedIndexServer server;
        logIn(server);
        ui.clear();
        const int before = ui.disconnected;
        server.sendFrame(bytes({c.opcode}) + c.body);
        EXPECT_TRUE(server.closedByClient());
        EXPECT_TRUE(eventually([&] { return ui.disconnected == before + 1; }));
        EXPECT_NE(ui.text().find("Damaged message " + std::to_string(c.opcode) +
                                 " from the server, connection closed.\n"),
                  std::string::npos)
            << ui.text();
        EXPECT_EQ(serverManager.getServers()->count(), 0);
        EXPECT_EQ(ui.resultLists, 0);
    }
}

TEST_F(MainServerTest, AFailedConnectIsReportedOnceAndTheNextServerIsTried) {
    ScriptedIndexServer live;
    const int dead = testsupport::freeLoopbackPort();
    ServerMeta first;
    first.ip = kLoopback;
    first.port = dead;
    first.setPing(10);
    ServerMeta second;
    second.ip = kLoopback;
    second.port = live.port;
    second.setPing(500);
    serverManager.getServers()->addOrUpdate(&second);
    serverManager.getServers()->addOrUpdate(&first);

    serverManager.connectTo(nullptr);
    ASSERT_TRUE(eventually([&] { return ui.text().find("Can't connect") != std::string::npos; }));
    EXPECT_EQ(ui.text(), "Connecting to 127.0.0.1 ....\nCan't connect to: 127.0.0.1\n");
    // The next server is tried through the work queue.
    ASSERT_TRUE(messageQ.process());
    ASSERT_TRUE(live.accept());
    EXPECT_EQ(live.receiveFrame().substr(0, 1), bytes({0x01}));

    // The server hangs up before the client ID: one failure line, and the
    // empty queue ends the attempt.
    ui.clear();
    live.dropClient();
    ASSERT_TRUE(eventually([&] { return ui.disconnected == 1; }));
    ASSERT_TRUE(eventually([&] { return !ui.text().empty(); }));
    EXPECT_EQ(ui.text(), "Can't connect to: 127.0.0.1\n");
    EXPECT_TRUE(messageQ.process());
    EXPECT_FALSE(messageQ.process());
    // Not connecting any more: a new attempt starts.
    ui.clear();
    serverManager.connectTo(new IPPort{kLoopback, dead});
    EXPECT_EQ(ui.text().substr(0, 28), "Connecting to 127.0.0.1 ....");
    ASSERT_TRUE(eventually([&] { return ui.text().find("Can't connect") != std::string::npos; }));
    drainMessages();
}

TEST_F(MainServerTest, ARefusedConnectIsReportedWithoutLockingTheManager) {
    // A dial to the same address waits in a pool no worker serves.
    nettest::ServicingPool idle;
    const int dead = testsupport::freeLoopbackPort();
    ASSERT_TRUE(connectRegistry.connect(&idle, new Connection(kLoopback, dead)));

    serverManager.connectTo(new IPPort{kLoopback, dead});
    EXPECT_EQ(ui.text(),
              "Connecting to 127.0.0.1 ....\nAlready trying to connect to that server.\n");
    // The manager is free: another request is answered at once.
    serverManager.connectTo(new IPPort{kLoopback, dead});
    EXPECT_EQ(messageQ.process(), false);

    Task* pending = idle.getTask();
    ASSERT_NE(pending, nullptr);
    pending->doTask(&idle);
}

TEST_F(MainServerTest, ConnectingTwiceOrToTheCurrentServer) {
    ScriptedIndexServer server;
    serverManager.connectTo(new IPPort{kLoopback, server.port});
    ASSERT_TRUE(server.accept());
    ASSERT_EQ(server.receiveFrame().substr(0, 1), bytes({0x01}));
    ASSERT_TRUE(eventually([] { return serverManager.getCurrent() != nullptr; }));
    ui.clear();
    serverManager.connectTo(new IPPort{kLoopback, server.port + 1});
    serverManager.connectTo(nullptr);
    server.sendFrame(bytes({0x40}) + u32(0x0200007F));
    ASSERT_EQ(server.receiveFrame(), bytes({0x14}));
    ASSERT_TRUE(eventually([] { return serverManager.getCurrent()->isLoggedIn(); }));
    serverManager.connectTo(new IPPort{kLoopback, server.port});
    serverManager.connectTo(nullptr);
    EXPECT_EQ(ui.text(),
              "Already trying to connect.\nAlready Connected.\n"
              "Already connected to that server.\nAlready Connected.\n");

    // Another server while connected: the current link is closed first.
    ScriptedIndexServer other;
    ui.clear();
    serverManager.connectTo(new IPPort{kLoopback, other.port});
    EXPECT_EQ(ui.disconnected, 1);
    EXPECT_TRUE(server.closedByClient());
    ASSERT_TRUE(other.accept());
    EXPECT_EQ(other.receiveFrame().substr(0, 1), bytes({0x01}));
    EXPECT_EQ(ui.text(), "Connecting to 127.0.0.1 ....\nPlaced on connection Queue.\n");
}

TEST_F(MainServerTest, WithoutAServerRequestsSayNotConnected) {
    Search search;
    serverManager.search(&search, true);
    serverManager.moreResults();
    serverManager.searchNextServer(&search, true);
    MD4Hash hash;
    EXPECT_FALSE(serverManager.askSources(IPPort{kLoopback, 4661}, hash));
    EXPECT_FALSE(serverManager.askCallback(kLoopback, 4661, 5));
    FileList none;
    EXPECT_FALSE(serverManager.publish(&none));
    // No server has address or port 0: nothing is dialled.
    serverManager.connectTo(new IPPort{0, 4661});
    serverManager.connectTo(new IPPort{kLoopback, 0});
    EXPECT_EQ(ui.text(), "Not connected to a server.\nNot connected to a server.\n");
}

}  // namespace
}  // namespace servertest
