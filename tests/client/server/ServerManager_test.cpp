// The server list and the manager's bookkeeping without a connected server:
// server.met to exact bytes, loading and merging files, a server's own
// description, status answers, sorting and the source timers.

#include "client/server/ServerManager.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "client/server/ServerList.h"
#include "client/server/ServerSourceTimer.h"
#include "framework/MD4Hash.h"
#include "tests/client/server/ServerTestSupport.h"

namespace servertest {
namespace {

class ServerManagerTest : public ServerFixture {
protected:
    ServerMeta* entry(uint32_t ip, int port) {
        ServerList* list = serverManager.getServers();
        list->lock();
        ServerMeta* found = list->find(ip, port);
        list->unlock();
        return found;
    }
    testsupport::TempDir dir;
};

// server.met with 1.2.3.4:4661 as a fresh entry: the marker, the count, the
// address, the port, one tag (an integer with the one-byte name 0x0D, the
// history, written from the field).
const std::string kFreshServerMet =
    "0e 01 00 00 00 01 02 03 04 35 12 01 00 00 00 03 01 00 0d 00 00 00 00";

TEST_F(ServerManagerTest, AddedServersAreSavedToServerMetExactly) {
    EXPECT_FALSE(serverManager.addServer(0, 4661));
    EXPECT_FALSE(serverManager.addServer(0x04030201, 0));
    EXPECT_TRUE(serverManager.addServer(0x04030201, 4661));
    EXPECT_TRUE(serverManager.addServer(0x04030201, 4661));
    ASSERT_EQ(serverManager.getServers()->count(), 1);
    EXPECT_EQ(entry(0x04030201, 4661)->pingTimer, ServerManager::pingInterval);

    const std::string path = dir.file("server.met");
    ASSERT_TRUE(serverManager.saveServers(path.c_str()));
    EXPECT_EQ(hex(testsupport::readFile(path)), kFreshServerMet);

    serverManager.removeServer(0x04030201, 4661);
    ASSERT_TRUE(serverManager.saveServers(path.c_str()));
    EXPECT_EQ(testsupport::readFile(path), bytes({0x0E, 0, 0, 0, 0}));
}

TEST_F(ServerManagerTest, LoadingAndAddingFilesKeepsEachServerOnce) {
    ServerList written;
    ServerMeta* a = new ServerMeta();
    a->setAddress("1.2.3.4", 4661);
    a->setPreference(ServerMeta::prefHigh);
    a->history = 3;
    ServerMeta* b = new ServerMeta();
    b->setAddress("5.6.7.8", 4242);
    written.add(a);
    written.add(b);
    const std::string first = dir.file("first.met");
    ASSERT_TRUE(written.save(first.c_str()));
    const std::string stored = testsupport::readFile(first);

    serverManager.loadServers(first.c_str());
    ASSERT_EQ(serverManager.getServers()->count(), 2);
    ServerMeta* loaded = entry(0x04030201, 4661);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->preference, ServerMeta::prefHigh);
    EXPECT_EQ(loaded->history, 3);
    EXPECT_EQ(loaded->pingTimer, ServerManager::pingInterval);

    // A second file adds only the servers not known yet.
    ServerList more;
    ServerMeta* again = new ServerMeta();
    again->setAddress("1.2.3.4", 4661);
    ServerMeta* fresh = new ServerMeta();
    fresh->setAddress("9.9.9.9", 4661);
    more.add(again);
    more.add(fresh);
    const std::string second = dir.file("second.met");
    ASSERT_TRUE(more.save(second.c_str()));
    serverManager.addServersFromFile(second.c_str());
    EXPECT_EQ(serverManager.getServers()->count(), 3);
    EXPECT_EQ(entry(0x04030201, 4661)->preference, ServerMeta::prefHigh);
    EXPECT_EQ(entry(0x09090909, 4661)->pingTimer, ServerManager::pingInterval);

    // A damaged file adds nothing and leaves the stored one as it was.
    const std::string damaged = dir.file("damaged.met");
    testsupport::writeFile(damaged, bytes({0x0E, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}));
    serverManager.addServersFromFile(damaged.c_str());
    serverManager.addServersFromFile(dir.file("missing.met").c_str());
    EXPECT_EQ(serverManager.getServers()->count(), 3);
    EXPECT_EQ(testsupport::readFile(first), stored);
}

TEST_F(ServerManagerTest, ADamagedServerMetKeepsWhatWasReadAndIsKeptAside) {
    const std::string path = dir.file("server.met");
    struct Row {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        {"the count says two servers, the second is cut within its address",
         bytes({0x0E, 2, 0, 0, 0, 1, 2, 3, 4, 0x35, 0x12, 0, 0, 0, 0, 5, 6})},
        {"the count says one server, two whole ones follow: the second would be lost at the "
         "next save",
         bytes({0x0E, 1, 0, 0, 0, 1, 2,    3,    4, 0x35, 0x12, 0, 0,
                0,    0, 5, 6, 7, 8, 0x35, 0x12, 0, 0,    0,    0})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        serverManager.removeServer(0x04030201, 4661);
        std::remove((path + ".bad").c_str());
        ui.clear();
        testsupport::writeFile(path, row.bytes);
        serverManager.loadServers(path.c_str());
        EXPECT_EQ(serverManager.getServers()->count(), 1);
        EXPECT_NE(entry(0x04030201, 4661), nullptr);
        EXPECT_EQ(testsupport::readFile(path + ".bad"), row.bytes);
        EXPECT_FALSE(testsupport::fileExists(path));
        EXPECT_NE(ui.text().find("Warning: " + path +
                                 " is damaged; the servers read from it were "
                                 "kept and the file was kept as " +
                                 path + ".bad.\n"),
                  std::string::npos)
            << ui.text();
    }

    // A missing file is a first run: nothing to say.
    ui.clear();
    serverManager.loadServers(dir.file("none.met").c_str());
    EXPECT_EQ(ui.text(), "");
}

TEST_F(ServerManagerTest, AServersOwnDescriptionKeepsWhatTheClientMeasured) {
    ASSERT_TRUE(serverManager.addServer(0x04030201, 4661));
    serverManager.setPreference(0x04030201, 4661, ServerMeta::prefHigh);
    serverManager.setServerStats(0x04030201, 4661, 50, 7, 9);
    ServerMeta* stored = entry(0x04030201, 4661);
    stored->history = 4;
    stored->pingTimer = 1234;

    ServerMeta description;
    description.ip = 0x04030201;
    description.port = 4661;
    description.setName("Named");
    description.setDescription("about");
    serverManager.mergeServer(&description);

    ASSERT_EQ(serverManager.getServers()->count(), 1);
    zq_str name;
    EXPECT_STREQ(stored->getName(&name), "Named");
    EXPECT_STREQ(stored->getDescription(), "about");
    EXPECT_EQ(stored->ping, 50);
    EXPECT_EQ(stored->getUsers(), 7);
    EXPECT_EQ(stored->getFiles(), 9);
    EXPECT_EQ(stored->preference, ServerMeta::prefHigh);
    EXPECT_EQ(stored->history, 4);
    EXPECT_EQ(stored->pingTimer, 1234);
    ServerMeta ranked;
    ranked.setPreference(ServerMeta::prefHigh);
    ranked.setPing(50);
    EXPECT_EQ(stored->score, ranked.score);

    // An unknown server joins the list, due for a status request.
    description.port = 4662;
    serverManager.mergeServer(&description);
    ASSERT_NE(entry(0x04030201, 4662), nullptr);
    EXPECT_EQ(entry(0x04030201, 4662)->pingTimer, ServerManager::pingInterval);
}

TEST_F(ServerManagerTest, SourceTimersAskOnlyServersThatAnswer) {
    for (int i = 1; i <= 3; i++) {
        ASSERT_TRUE(serverManager.addServer(0x04030200 + i, 4661));
    }
    serverManager.setServerStats(0x04030201, 4661, 300, 0, 0);
    serverManager.setServerStats(0x04030203, 4661, 20, 0, 0);
    entry(0x04030202, 4661)->history = 2;
    LL timers;
    serverManager.makeSourceTimers(&timers);
    ASSERT_EQ(timers.count(), 2);
    auto* best = static_cast<ServerSourceTimer*>(timers.get(0));
    auto* next = static_cast<ServerSourceTimer*>(timers.get(1));
    EXPECT_EQ(best->address.ip, 0x04030203u);
    EXPECT_EQ(next->address.ip, 0x04030201u);
    // The list itself now stands in score order.
    EXPECT_EQ(static_cast<ServerMeta*>(serverManager.getServers()->get(0))->ip, 0x04030203u);

    // Not due until the interval has passed; without a server the request
    // is not sent and the timer stays due.
    MD4Hash hash;
    EXPECT_EQ(best->countdown, ServerSourceTimer::interval);
    EXPECT_FALSE(best->due(hash));
    best->tick(1);
    EXPECT_FALSE(best->due(hash));
    EXPECT_EQ(best->countdown, ServerSourceTimer::interval + 1);
    best->countdown = 0x7FFFFFF0;
    best->tick(1000);
    EXPECT_EQ(best->countdown, 0x7FFFFFFF);
    while (void* timer = timers.removeAt(0)) {
        delete static_cast<ServerSourceTimer*>(timer);
    }
}

}  // namespace
}  // namespace servertest
