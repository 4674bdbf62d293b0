// The console's views of uploads, upload slots and peer connections.
#include "console/StatusCommands.h"

#include <gtest/gtest.h>

#include "client/Preferences.h"
#include "tests/console/ConsoleFixture.h"

namespace {

using consoletest::ConsoleTest;

TEST_F(ConsoleTest, UploadViewHeaderAndTotal) {
    preferences.upRate = 2.25f;
    preferences.maxUpSpeed = 8.0f;
    EXPECT_EQ(run("vu"), "File Name\t\tWho\t\tSpeed\nTotal: 2.25 (8.00)\n");
    preferences.upRate = 0;
    preferences.maxUpSpeed = 5.0f;
}

TEST_F(ConsoleTest, UploadQueueViewWithoutSlotsOrWaitingUsers) {
    EXPECT_EQ(run("vq"), "Assigned Slots: \n\nWaiting: \n");
}

TEST_F(ConsoleTest, PeerViewCountsTheSocketLoopsConnections) {
    EXPECT_EQ(run("vp"), "0 Connections.\n");
}

}  // namespace
