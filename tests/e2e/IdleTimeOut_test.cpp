// Whole-program tests that wait out one of the client's own time-outs, which
// have no setting: they take minutes of waiting, in every build.
#include <gtest/gtest.h>

#include "client/settings/Preferences.h"
#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// Waited out for real: the time-out is 120,000 ms and has no setting. The
// test is bounded by the waits below (about 130 s in all).
TEST(PeerLinksProgram, SilentLinksMeetTheIdleTimeOutAndARealPeerThenGetsIn) {
    ClientOptions options;
    options.name = "alice";
    options.prefs = [](Preferences& p) { p.maxCon = 3; };
    ClientProcess client(options);
    client.start();
    ASSERT_TRUE(client.waitFor("Enter commands")) << client.output();

    // Six silent links: at twice maxCon the listener closes every new one.
    ScriptedPeer silent;
    for (int i = 0; i < 6; i++)
        ASSERT_GE(silent.dial(client.peerPort()), 0);
    ScriptedPeer late;
    const int refused = late.connectTo(client.peerPort());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(late.waitLinkClosed(refused, 20s));
    EXPECT_FALSE(late.waitFrame(0x4C, 1s).has_value());

    // The silent ones are closed once they have been silent for 120 s.
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(silent.waitLinkClosed(i, 180s)) << i;
    const int link = late.connectTo(client.peerPort());
    ASSERT_GE(link, 0);
    EXPECT_TRUE(late.waitFrame(0x4C, 20s, 0, link).has_value());
    EXPECT_EQ(client.quit(), 1);
}

}  // namespace
