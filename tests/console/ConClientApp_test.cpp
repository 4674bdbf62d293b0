// The console's command table and help text.
#include "console/ConClientApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/HelpCommand.h"
#include "framework/Command.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/console/HelpText.h"

namespace {

using consoletest::ConsoleTest;

// A second interpreter built like the console's, to read its table.
class TableView : public ConClientApp {
public:
    // The registered command words, in order.
    std::vector<std::string> words() {
        std::vector<std::string> names;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&commands, &cursor))
            names.emplace_back(static_cast<Command*>(value)->name.get());
        return names;
    }
};

TEST(ConClientAppTable, AllFortyThreeCommandsInTheirMatchingOrder) {
    const std::vector<std::string> expected = {
        "?",       "a",    "a+",    "n",    "q",    "vr",     "vm",    "vd",   "vu",
        "vs",      "vc",   "vf",    "vp",   "vq",   "u",      "b",     "c",    "d",
        "m",       "s",    "xs",    "t",    "p",    "pass",   "dumax", "auto", "name",
        "verbose", "port", "aport", "temp", "in",   "line",   "vo",    "g",    "x",
        "space",   "lang", "save",  "asr",  "mcon", "dllink", "test",
    };
    Servant* current = currentServant;
    {
        TableView table;
        // Building an interpreter makes it the current one.
        EXPECT_EQ(currentServant, &table);
        EXPECT_EQ(table.words(), expected);
        currentServant = current;
    }
    EXPECT_EQ(currentServant, &conClientApp);
}

TEST_F(ConsoleTest, HelpPrintsEveryLineInOrder) {
    EXPECT_EQ(HelpCommand::lineCount, 58);
    EXPECT_EQ(run("?"), helptext::kHelp);
    // Arguments change nothing.
    EXPECT_EQ(run("? vo"), helptext::kHelp);
}

TEST_F(ConsoleTest, CommandsWithoutEffectPrintNothing) {
    EXPECT_EQ(run("t"), "");
    EXPECT_EQ(run("vc"), "");
    EXPECT_EQ(run("t 1 2"), "");
    EXPECT_TRUE(consoletest::posted().empty());
}

TEST_F(ConsoleTest, TestWithANumberOnlySetsIt) {
    EXPECT_EQ(run("test 7"), "Number set.\n");
    // Without a number the self-tests run; their whole report is checked
    // beside the runner.
    const std::string report = run("test");
    ASSERT_GE(report.size(), 23u);
    EXPECT_EQ(report.substr(0, 19), " HashTable32 test:\n");
    EXPECT_EQ(report.substr(report.size() - 4), "go.\n");
}

TEST_F(ConsoleTest, WordsMatchExactlyAndInTableOrder) {
    // "a+" is its own command, not "a" with an argument; "Vo" is no command.
    EXPECT_EQ(run("Vo"), "Unrecognized command. type ? for help\n\n");
    EXPECT_EQ(run("vrx"), "Unrecognized command. type ? for help\n\n");
}

}  // namespace
