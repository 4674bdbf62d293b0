/*
 * Pins down the conversions between dotted text, 32-bit addresses and address objects, and the
 * starting values of the global budgets. The first number of the text is the lowest byte of the
 * integer throughout.
 */
#include "framework/NetworkGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/string/zq_str.h"

namespace {

TEST(NetworkGlobalsTest, TextToIp) {
    struct Case {
        const char* text;
        uint32_t ip;
    };
    const Case cases[] = {
        {"1.2.3.4", 0x04030201},
        {"127.0.0.1", 0x0100007F},
        {"1.2.3.4\n", 0x04030201},
        {"1.2.3", 0},
        {"", 0},
        {"abc", 0},
        {nullptr, 0},
        // No range check: the low byte of each number.
        {"256.1.1.1", 0x01010100},
        {"255.255.255.255", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textToIp(c.text), c.ip) << (c.text ? c.text : "(null)");
    }
}

TEST(NetworkGlobalsTest, IpToTextPrintsBytesUnsignedInMemoryOrder) {
    zq_str out;
    // The top byte 0xC8 must print as 200; taken as a signed char it would be -56.
    EXPECT_STREQ(ipToText(0xC8000001, out), "1.0.0.200");
    EXPECT_STREQ(out.get(), "1.0.0.200");
    EXPECT_STREQ(ipToText(0x0100007F, out), "127.0.0.1");
    EXPECT_STREQ(ipToText(0xFFFFFFFF, out), "255.255.255.255");
    EXPECT_STREQ(ipToText(0, out), "0.0.0.0");
}

TEST(NetworkGlobalsTest, TextRoundTripKeepsEveryValue) {
    zq_str out;
    // A fixed seed repeats the same values on each run.
    std::srand(7);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t ip =
            static_cast<uint32_t>(std::rand()) << 16 ^ static_cast<uint32_t>(std::rand());
        // ASSERT stops at the first mismatch instead of reporting up to 100000 of them.
        ASSERT_EQ(textToIp(ipToText(ip, out)), ip);
    }
    for (uint32_t ip : {0u, 1u, 0xFFu, 0xFF00u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(textToIp(ipToText(ip, out)), ip);
    }
}

TEST(NetworkGlobalsTest, AddressConversions) {
    zq_tcpip_address address(0x0201A8C0, 4662);  // 192.168.1.2
    EXPECT_EQ(addressToIp(&address), 0x0201A8C0u);
    zq_str out;
    EXPECT_STREQ(addressToText(&address, out), "192.168.1.2");
}

TEST(NetworkGlobalsTest, BudgetsStartUnlimited) {
    EXPECT_EQ(sendBudget.load(), 0x0FFFFFFF);
    EXPECT_EQ(receiveBudget.load(), 0x0FFFFFFF);
    zq_time now;
    EXPECT_LE(programStartTime, now);
}

}  // namespace
