// The console's server commands: adding, removing, listing, connecting and
// the client's status.
#include "console/ServerCommands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/app/CoreUIInterface.h"
#include "client/server/MainServer.h"
#include "client/settings/Preferences.h"
#include "client/server/ServerList.h"
#include "client/server/ServerManager.h"
#include "console/CLUI.h"
#include "framework/IPPort.h"
#include "framework/ServerMeta.h"
#include "tests/console/ConsoleFixture.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::posted;

// Runs the console's server commands through run() and compares the printed text, then the state
// behind it: the global server list, the posted messages or the client's counts. The list is
// emptied before and after each test, so the numbers given to b and c count from the first server
// that the test itself adds. listed() flattens the list into one string, so that a single
// comparison covers addresses, ports and order. Commands within a test build on each other, and
// their order matters.
class ServerTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        serverManager.getServers()->deleteAll();
    }
    void TearDown() override {
        serverManager.getServers()->deleteAll();
        ConsoleTest::TearDown();
    }

    // "a.b.c.d:port;" for each listed server, in order.
    static std::string listed() {
        std::string text;
        ServerList* servers = serverManager.getServers();
        for (int i = 0; i < servers->count(); i++) {
            // The cast is unchecked, so it relies on the list holding nothing but ServerMeta
            // records.
            ServerMeta* server = static_cast<ServerMeta*>(servers->get(i));
            char address[16];
            ServerCommands::dotted(server->ip, address, sizeof address);
            text += std::string(address) + ":" + std::to_string(server->port) + ";";
        }
        return text;
    }
};

TEST_F(ServerTest, AddServerAsTable) {
    const struct {
        const char* line;
        std::string output;
        std::string servers;  // the list afterwards
    } cases[] = {
        {"n 10.1.2.3", "10.1.2.3 added\n\n", "10.1.2.3:4661;"},
        {"n 10.1.2.4 5000", "10.1.2.4 added\n\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        // A known server is not added twice, and still reported.
        {"n 10.1.2.3 4661", "10.1.2.3 added\n\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 10.1.2.4 port", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n server.example.org", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 10.1.2", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        // A port outside 1 to 65,535.
        {"n 10.1.2.5 -4661", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 10.1.2.5 65536", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 10.1.2.5 0", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 0.0.0.0", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        // Four decimal numbers of 0 to 255 and nothing else.
        {"n 266.1.1.1", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 300.1.1.1", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 1.2.3.4x", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 127.0.0.1:34997", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 1.2.3.4.5", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n -1.2.3.4", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n +1.2.3.4", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 1..3.4", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 0001.2.3.4", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 10.1.2.5 4661x", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 10.1.2.5 99999999999", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        // Addresses no server can have: this network, multicast, broadcast.
        {"n 0.0.0.1 1", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 224.0.0.1", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 255.255.255.255 65535", "Invalid arguments\n", "10.1.2.3:4661;10.1.2.4:5000;"},
        {"n 223.255.255.254 65535", "223.255.255.254 added\n\n",
         "10.1.2.3:4661;10.1.2.4:5000;223.255.255.254:65535;"},
        {"n 1.0.0.1 1", "1.0.0.1 added\n\n",
         "10.1.2.3:4661;10.1.2.4:5000;223.255.255.254:65535;1.0.0.1:1;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.output) << c.line;
        EXPECT_EQ(listed(), c.servers) << c.line;
    }
}

TEST_F(ServerTest, RemoveServerByItsNumber) {
    run("n 10.0.0.1");
    run("n 10.0.0.2");
    run("n 10.0.0.3");
    // With three servers the valid numbers are 1 to 3, so 0 and 4 are the nearest misses, and "2x"
    // must not pass as 2. These lines run before the real removal, so the final list also shows
    // that none of them removed anything.
    for (const char* line : {"b", "b 0", "b 4", "b -1", "b 2x", "b x", "b 99999999999"})
        EXPECT_EQ(run(line), "Invalid server number\n\n") << line;
    EXPECT_EQ(run("b 2"), "Server Removed.\n\n");
    EXPECT_EQ(listed(), "10.0.0.1:4661;10.0.0.3:4661;");
}

TEST_F(ServerTest, ServerViewIsNoneOrRowsWithAddresses) {
    EXPECT_EQ(run("vm"), "None.\n");
    run("n 10.0.0.1 4242");
    run("n 127.0.0.9");
    const std::string shown = run("vm");
    // The header and the rows come from the records' tags; each row is
    // followed by the address line.
    const size_t first = shown.find("\n(1) ");
    const size_t second = shown.find("\n(2) ");
    // Both rows must exist before their positions are used as search offsets and bounds below, so
    // a missing one ends the test here.
    ASSERT_NE(first, std::string::npos) << shown;
    ASSERT_NE(second, std::string::npos) << shown;
    EXPECT_NE(shown.find("\n\t10.0.0.1 : 4242\n", first), std::string::npos) << shown;
    // The first server's address has to come before row 2. If it is missing, find() gives npos,
    // the largest size_t, and this comparison fails as well.
    EXPECT_LT(shown.find("\t10.0.0.1 : 4242\n"), second) << shown;
    // 18 is the length of the expected ending: a tab, 9 characters of address, 3 for " : ", 4 of
    // port and the newline.
    EXPECT_EQ(shown.substr(shown.size() - 18), "\t127.0.0.9 : 4661\n") << shown;
}

TEST_F(ServerTest, ConnectPostsTheChosenServerOrTheBest) {
    run("n 10.0.0.1");
    run("n 10.0.0.2 4000");
    run("n 10.0.0.3");
    // Without a number the command still posts code 2, but with null data instead of an address.
    EXPECT_EQ(run("c"), "");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].code, 2);
    EXPECT_EQ(posted()[0].data, nullptr);

    // Cleared so that the empty() check below sees only what the refused commands post.
    posted().clear();
    EXPECT_EQ(run("c 0"), "Invalid server number\n\n");
    EXPECT_EQ(run("c x"), "Invalid server number\n\n");
    // A number past the end of the list is neither reported nor posted, whereas 0, negative
    // numbers and text that is not a number print the error.
    EXPECT_EQ(run("c 99"), "");
    EXPECT_EQ(run("c -2"), "Invalid server number\n\n");
    EXPECT_EQ(run("c 1x"), "Invalid server number\n\n");
    EXPECT_TRUE(posted().empty());

    EXPECT_EQ(run("c 2"), "");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].code, 2);
    // The test takes over the posted IPPort and frees it. The cast holds only for a connect with a
    // chosen server, where data points to an IPPort.
    std::unique_ptr<IPPort> address(static_cast<IPPort*>(posted()[0].data));
    // Comparing with parseAddress() keeps the test independent of the byte order in which an
    // address is stored.
    EXPECT_EQ(address->ip, ServerCommands::parseAddress("10.0.0.2"));
    EXPECT_EQ(address->port, 4000);
}

TEST_F(ServerTest, DisconnectPostsItsMessage) {
    EXPECT_EQ(run("x"), "");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].code, 3);
    EXPECT_EQ(posted()[0].data, nullptr);
}

// The IDs sit on both sides of the boundary: 0xFFFFFF is 16777215, the last firewalled one, and
// 0x1000000 is 16777216, the first open one. 0xFFFFFFFF shows that the ID is printed unsigned, as
// a signed 32-bit value would appear as -1.
TEST_F(ServerTest, StatusShowsTheClientIdAndNoServer) {
    const uint32_t saved = preferences.getClientID();
    const struct {
        uint32_t id;
        std::string line;
    } cases[] = {
        // High IDs, from 0x1000000 on, are IPv4 addresses others can dial.
        {0x1000000, "ClientID: 16777216 (open)\n"},
        {0xFFFFFFFF, "ClientID: 4294967295 (open)\n"},
        {0xFFFFFF, "ClientID: 16777215 (firewalled)\n"},
        {0, "ClientID: 0 (firewalled)\n"},
    };
    for (const auto& c : cases) {
        preferences.setClientID(c.id);
        EXPECT_EQ(run("g"), c.line + "Not connected to a server.\n") << c.id;
    }
    // EXPECT_EQ carries on after a mismatch, so the shared preference is put back even when a row
    // fails.
    preferences.setClientID(saved);
}

TEST_F(ServerTest, StatusNamesTheServerConnectionAndItsCounts) {
    const uint32_t saved = preferences.getClientID();
    // 0x0A00000B is 10 * 16777216 + 11 = 167772171, well above the open boundary.
    preferences.setClientID(0x0A00000B);
    ServerMeta record;
    record.ip = ServerCommands::parseAddress("10.9.8.7");
    record.port = 4661;
    auto* link = new MainServer(&record);
    // Never dialled: its end reports no failed connect.
    link->setRefused();
    serverManager.setCurrent(link);
    conClientApp.users = 12;
    conClientApp.files = 3400;
    EXPECT_EQ(run("g"),
              "ClientID: 167772171 (open)\nConnected to: 10.9.8.7\n   Users: 12    Files: 3400\n");
    // The link's end is shown as a disconnect, which clears the counts.
    CLUI display;
    CoreUIInterface* savedCore = globalCoreUI;
    // The display has to be in place before the link is deleted, since the disconnect is reported
    // during the delete. The old pointer goes back before display leaves scope, or globalCoreUI
    // would point to a dead local.
    globalCoreUI = &display;
    delete link;
    globalCoreUI = savedCore;
    EXPECT_EQ(conClientApp.users.load(), 0);
    // The test does not reset the current server itself; deleting the link is enough for the
    // status to show none.
    EXPECT_EQ(run("g"), "ClientID: 167772171 (open)\nNot connected to a server.\n");
    preferences.setClientID(saved);
}

}  // namespace
