// A status request sent when the milliseconds since the start are about to
// pass 2^32: the wire carries their low 32 bits, and the answer's ping is
// still the short time it took, not minus 49.7 days.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>

#include "client/server/ServerManager.h"
#include "framework/NetworkGlobals.h"
#include "tests/client/server/ServerTestSupport.h"

namespace servertest {
namespace {

class ExServerClockTest : public ServerFixture {
protected:
    void TearDown() override {
        programStartTime = saved;
        ServerFixture::TearDown();
    }
    int pingOf(int port) {
        ServerList* list = serverManager.getServers();
        list->lock();
        ServerMeta* found = list->find(kLoopback, port);
        const int ping = found != nullptr && found->history == 0 ? found->ping : -1;
        list->unlock();
        return ping;
    }
    const zq_time saved = programStartTime;
};

TEST_F(ExServerClockTest, APingAcrossTheThirtyTwoBitMarkIsTheTimeItTook) {
    ScriptedUdpServer udp;
    ASSERT_TRUE(serverManager.addServer(kLoopback, udp.tcpPort()));
    // 300 ms before the count reaches 2^32.
    programStartTime.now();
    zq_time start = programStartTime;
    start.seconds -= int32_t((int64_t(1) << 32) / 1000);
    start.add_ms(int(((int64_t(1) << 32) % 1000) - 300));
    programStartTime = start;
    serverManager.tick(1);
    const std::string request = udp.receive();
    ASSERT_EQ(request.size(), 6u);
    const uint32_t sentAt = uint8_t(request[2]) | uint8_t(request[3]) << 8 |
                            uint8_t(request[4]) << 16 | uint32_t(uint8_t(request[5])) << 24;
    EXPECT_GT(sentAt, 0xFFFFFFFFu - 60000);
    // Answered once the count has passed the mark.
    while (msSinceStart() < (int64_t(1) << 32) + 50)
        usleep(10000);
    udp.reply(bytes({0xE3, 0x97}) + u32(sentAt) + u32(7) + u32(8));
    ASSERT_TRUE(eventually([&] { return pingOf(udp.tcpPort()) >= 0; }));
    EXPECT_GE(pingOf(udp.tcpPort()), 300);
    EXPECT_LT(pingOf(udp.tcpPort()), 60000);
}

}  // namespace
}  // namespace servertest
