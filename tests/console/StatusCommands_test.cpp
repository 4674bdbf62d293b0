// The console's views of uploads, upload slots and peer connections.
#include "console/StatusCommands.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadPool.h"
#include "client/upload/UploadSlot.h"
#include "client/users/UserMeta.h"
#include "console/ServerCommands.h"
#include "tests/console/ConsoleFixture.h"
#include "zqmin/file/zq_file.h"

namespace {

using consoletest::ConsoleTest;

// Runs the console's "vu", "vq" and "vp" views through the fixture's run and compares the returned
// text to the byte. What a view shows comes from shared objects: the preferences, the client's
// upload list, the upload pool and the peer list. A test fills these first, runs the view, then
// takes its entries out again. Names holding "%s" or "%d" must come out unchanged, which would
// fail if a name were ever used as a format string.
TEST_F(ConsoleTest, UploadViewHeaderAndTotal) {
    preferences.upRate = 2.25f;
    preferences.maxUpSpeed = 8.0f;
    EXPECT_EQ(run("vu"), "File Name\t\tWho\t\tSpeed\nTotal: 2.25 (8.00)\n");
    // The next test expects "Total: 0.00 (5.00)", which is what these two values print.
    preferences.upRate = 0;
    preferences.maxUpSpeed = 5.0f;
}

TEST_F(ConsoleTest, UploadViewRowsInListOrder) {
    Upload first(nullptr, nullptr, "first.mp3");
    Upload second(nullptr, nullptr, "%s second.avi");
    conClientApp.uploads.add(&first);
    conClientApp.uploads.add(&second);
    // No peer: nobody to name.
    EXPECT_EQ(run("vu"),
              "File Name\t\tWho\t\tSpeed\n(1) first.mp3\t\t0.0\n(2) %s second.avi\t\t0.0\n"
              "Total: 0.00 (5.00)\n");
    // The list points at locals of this test, so it is emptied before they go out of scope.
    conClientApp.uploads.clear();
}

UserMeta* user(const char* name, uint32_t id, const char* server) {
    UserMeta* record = new UserMeta();
    record->setName(name);
    record->clientId = id;
    record->serverIp = ServerCommands::parseAddress(server);
    return record;
}

TEST_F(ConsoleTest, UploadQueueViewShowsSlotsThenWaitingUsers) {
    EXPECT_EQ(run("vq"), "Assigned Slots: \n\nWaiting: \n");

    // The id 0x0500000A prints as 83886090. The record stays owned here and, being declared first,
    // outlives the clear at the end.
    std::unique_ptr<UserMeta> granted(user("holder", 0x0500000A, "10.0.0.1"));
    uploadPool.lock();
    uploadPool.slots()->add(new UploadSlot(granted.get()));
    uploadPool.queue()->add(user("first", 1234, "10.0.0.2"));
    // The largest id must print as 4294967295; a signed conversion would show -1.
    uploadPool.queue()->add(user("%d second", 0xFFFFFFFF, "0.0.0.0"));
    uploadPool.unlock();
    EXPECT_EQ(run("vq"),
              "Assigned Slots: \n(1) holder \t(83886090:10.0.0.1)\n"
              "\nWaiting: \n(1) first \t(1234:10.0.0.2)\n(2) %d second \t(4294967295:0.0.0.0)\n");
    uploadPool.clear();
}

TEST_F(ConsoleTest, PeerViewCountsTheSocketLoopsConnectionsAndNamesEachPeer) {
    EXPECT_EQ(run("vp"), "0 Connections.\n");
    // Peers not yet in any socket loop: listed by the peer list, not counted.
    Peer named(ServerCommands::parseAddress("10.0.0.7"), 4662);
    named.getUser()->setName("%s alice");
    // Without a name the row falls back to the address, and the port is left out.
    Peer unnamed(ServerCommands::parseAddress("10.0.0.8"), 4662);
    clientList.add(&named);
    clientList.add(&unnamed);
    EXPECT_EQ(run("vp"), "0 Connections.\n(1) %s alice\n(2) 10.0.0.8\n");
    clientList.remove(&named);
    clientList.remove(&unnamed);
}

}  // namespace
