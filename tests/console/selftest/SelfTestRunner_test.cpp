// The self-test runner: the whole report of a passing run byte for byte, the
// run stopping at the first failing check, and the gap-list comparison.
#include "console/SelfTestRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/selftest/ClientTests.h"
#include "client/gaps/Gap.h"
#include "client/gaps/GapList.h"
#include "client/selftest/GapSyncTest.h"
#include "client/app/LanguageTexts.h"
#include "framework/Test.h"
#include "framework/TestList.h"
#include "tests/client/CaptureUI.h"
#include "tests/console/selftest/SelfTestReport.h"

namespace {

// Checks the self-test runner by capturing what it prints: real runs are compared with the
// expected report, and scripted checks with fixed results show when a list stops. Scripted prints
// through globalUI, and the fixture's CaptureUI hands that text back. Random checks are repeated
// under fixed seeds, so a failing seed named in the message can be run again.
class Scripted : public Test {
public:
    Scripted(bool result, const char* name, int* ran) : result(result), name(name), ran(ran) {}
    bool run() override {
        // Counted before the result is returned, so a failing check counts as run too.
        ++*ran;
        globalUI->println("%s", name);
        return result;
    }
    bool result;
    const char* name;
    int* ran;
};

class SelfTests : public ::testing::Test {
protected:
    // The expected report is built from the built-in texts, so the name is one that no real
    // language file should have.
    void SetUp() override { loadLanguage("no-such-language-file.str"); }
    CaptureUI ui;
};

TEST_F(SelfTests, PassingRunPrintsEveryHeaderTheTextsAndGo) {
    // Several seeds, so that the random paths of the hash, list and sync
    // checks vary.
    for (unsigned seed : {1u, 2u, 77u, 4242u, 987654321u}) {
        // Without this the text of the earlier seeds would stand in front of the report being
        // compared.
        ui.clear();
        srand(seed);
        EXPECT_TRUE(SelfTestRunner::runAll());
        EXPECT_EQ(selftestreport::normalised(ui.text()), selftestreport::expected())
            << "seed " << seed;
    }
}

TEST_F(SelfTests, FirstFailureStopsTheRunWithTheErrorLine) {
    // Declared outside the block, because the checks write through its address and it is read
    // after the list is gone.
    int ran = 0;
    {
        TestList list;
        list.add(new Scripted(true, "one", &ran));
        list.add(new Scripted(false, "two", &ran));
        list.add(new Scripted(true, "three", &ran));
        EXPECT_FALSE(list.runAll());
    }
    // "one" passes and "two" fails, so "three" is never reached; the error line then takes the
    // place of "go.".
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(ui.text(), "one\ntwo\nERRORS ::::--- FIX NOW\n");
}

TEST_F(SelfTests, EmptyListPassesWithGo) {
    TestList list;
    EXPECT_TRUE(list.runAll());
    EXPECT_EQ(ui.text(), "go.\n");
}

TEST_F(SelfTests, GapSyncAgreesOverManySeeds) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        srand(seed);
        GapSyncTest sync;
        // The assertion ends the test at the first seed that disagrees, with the captured text in
        // the message.
        ASSERT_TRUE(sync.run()) << "seed " << seed << "\n" << ui.text();
    }
}

TEST_F(SelfTests, GapListComparison) {
    GapList a;
    GapList b;
    a.append(new Gap(0, 10));
    a.append(new Gap(20, 30));
    b.append(new Gap(0, 10));
    b.append(new Gap(20, 30));
    EXPECT_TRUE(compareGapLists(&a, &b));
    EXPECT_TRUE(compareGapLists(&a, &a));
    EXPECT_EQ(ui.text(), "");

    // Same gaps in another order differ: the comparison goes by position.
    GapList c;
    c.append(new Gap(20, 30));
    c.append(new Gap(0, 10));
    EXPECT_FALSE(compareGapLists(&a, &c));
    // The first argument is printed first and the second one follows under "Reference:".
    EXPECT_EQ(ui.text(),
              "Test failed\n\n#   (start- end)\n(1) (0-10)\n(2) (20-30)\nReference:\n\n"
              "#   (start- end)\n(1) (20-30)\n(2) (0-10)\n");

    // A shorter list differs too.
    ui.clear();
    // Its only gap equals the first one of a, so nothing but the length tells the two lists apart.
    GapList d;
    d.append(new Gap(0, 10));
    EXPECT_FALSE(compareGapLists(&a, &d));
}

TEST_F(SelfTests, TheCheckRoutinePassesForAnySubjectAndPrintsNothing) {
    int value = 0;
    EXPECT_TRUE(checkPasses(nullptr));
    EXPECT_TRUE(checkPasses(&value));
    EXPECT_EQ(ui.text(), "");
}

}  // namespace
