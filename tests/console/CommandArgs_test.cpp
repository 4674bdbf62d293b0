// How every console command reads its arguments: tokens, the rest of the
// line and numbers.
#include "console/CommandArgs.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Checks how CommandArgs cuts a command line into tokens, finds the raw text after the command
// word and reads numbers. This helper puts brackets around the rest so that kept blanks show, and
// turns a null rest into "missing".
std::string restOf(const char* line) {
    const CommandArgs args(line);
    const char* rest = args.rest();
    return rest != nullptr ? std::string("[") + rest + "]" : "missing";
}

TEST(CommandArgs, TokensAreSplitAtBlanksCommasTabsNewlinesAndQuotes) {
    CommandArgs args("  s fat,day\t\"-Audio\"\nmore");
    ASSERT_EQ(args.count(), 5);
    EXPECT_STREQ(args.token(0), "s");
    EXPECT_STREQ(args.token(1), "fat");
    EXPECT_STREQ(args.token(2), "day");
    EXPECT_STREQ(args.token(3), "-Audio");
    EXPECT_STREQ(args.token(4), "more");
    // An index past the end or below zero gives null, so a command can ask for an argument that
    // was not typed.
    EXPECT_EQ(args.token(5), nullptr);
    EXPECT_EQ(args.token(-1), nullptr);
}

TEST(CommandArgs, TheRestOfTheLineStartsAfterTheOneDelimiterAfterTheWord) {
    // Only one delimiter is eaten: of the two blanks in "a  /with blank" the second stays in the
    // rest, and quotes stay as well.
    const struct {
        const char* line;
        std::string rest;
    } cases[] = {
        {"a /music", "[/music]"},
        {"a  /with blank", "[ /with blank]"},
        {"a,\"x, y\"", "[\"x, y\"]"},
        {"  a\t/tabbed ", "[/tabbed ]"},
        {"a", "missing"},
        {"a ", "missing"},
        {"", "missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restOf(c.line), c.rest) << c.line;
}

TEST(CommandArgs, NumbersAreDecimalAndAnythingElseReadsAsZero) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"12", 12},
        {"-3", -3},
        {"7x", 7},
        {"x7", 0},
        {"0x10", 0},
        {"", 0},
        {nullptr, 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandArgs::toNumber(c.text), c.value) << (c.text ? c.text : "null");
    // A missing token reads as 0, the same as typing 0.
    EXPECT_EQ(CommandArgs("d").number(1), 0);
    EXPECT_EQ(CommandArgs("d 5").number(1), 5);
}

}  // namespace
