#include "framework/IPPort.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
// The value of a.b.c.d: the first address byte lies lowest.
constexpr uint32_t ipOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

TEST(IPPort, DialableAddressRefusesThisNetworkMulticastBroadcastAndPortZero) {
    struct Row {
        uint32_t ip;
        int port;
        bool dialable;
    };
    const Row rows[] = {
        {ipOf(127, 0, 0, 1), 4661, true},
        {ipOf(1, 0, 0, 0), 1, true},
        {ipOf(10, 1, 2, 3), 65535, true},
        {ipOf(223, 255, 255, 255), 4661, true},
        {ipOf(240, 0, 0, 1), 4661, true},
        {ipOf(255, 255, 255, 254), 4661, true},
        // A value whose highest byte is 0 is still an address when its first
        // byte is not.
        {ipOf(5, 6, 7, 0), 4661, true},
        {0, 4661, false},
        {ipOf(0, 0, 0, 1), 4661, false},
        {ipOf(0, 255, 255, 255), 4661, false},
        {ipOf(224, 0, 0, 0), 4661, false},
        {ipOf(224, 0, 0, 251), 4661, false},
        {ipOf(239, 255, 255, 255), 4661, false},
        {0xFFFFFFFFu, 4661, false},
        {ipOf(127, 0, 0, 1), 0, false},
        {ipOf(127, 0, 0, 1), -1, false},
        {ipOf(127, 0, 0, 1), 65536, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isDialableAddress(row.ip, row.port), row.dialable)
            << std::hex << row.ip << " port " << std::dec << row.port;
    }
}
}  // namespace
