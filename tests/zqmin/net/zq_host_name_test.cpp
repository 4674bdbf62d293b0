/*
 * Checks the test a host name must pass before use: allowed characters, no leading dash, and a
 * length from 1 to 253.
 */
#include "zqmin/net/zq_host_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostName, AcceptsOnlyLettersDigitsDotsAndDashes) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"srv", true},
        {"a-b.example.org", true},
        {"10.0.0.1", true},
        {"", false},
        {"-retry=5", false},  // would read as an option
        {"a b", false},
        {"a;rm", false},
        {"srv\r\nX-Injected: 1", false},
        {"under_score", false},
        {std::string(253, 'a'), true},
        {std::string(254, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zq_is_host_name(c.name.c_str()), c.ok) << c.name;
    // A null name is refused like an empty one and must not be read.
    EXPECT_FALSE(zq_is_host_name(nullptr));
}

}  // namespace
