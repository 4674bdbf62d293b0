// The process entry, run for real: the helper program links the library's
// main and behaves as its first argument says.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

struct ProgramRun {
    std::string out;
    int status;
};

ProgramRun run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testsupport::testBinDir() + "/zq_entry_prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::Process p(argv);
    ProgramRun r;
    r.out = p.readAll(std::chrono::seconds(20));
    r.status = p.wait(std::chrono::seconds(20));
    return r;
}

TEST(zq_entry, ArgumentListHoldsTheProgramNameThenEachArgument) {
    ProgramRun r = run({"args", "b"});
    EXPECT_EQ(r.out, "3|" + testsupport::testBinDir() + "/zq_entry_prog|args|b|\n");
    // A normal end of the main body also exits with status 1.
    EXPECT_EQ(r.status, 1);
}

TEST(zq_entry, MainThreadIsRecordedBeforeTheMainBodyRuns) {
    ProgramRun r = run({"main_thread"});
    EXPECT_EQ(r.out, "main thread recorded\n");
    EXPECT_EQ(r.status, 1);
}

TEST(zq_entry, AFailedStringReadIsReportedWithTheReadersLocation) {
    ProgramRun r = run({"read_string"});
    // No newline at the end; the location is the string reader's own.
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("Unrecoverable error at [^ ]*zq_str\\.cpp:[0-9]+ : read string error")))
        << r.out;
    EXPECT_EQ(r.status, 1);
}

TEST(zq_entry, AnErrorWithNoRecordedLocationGivesTheShortForm) {
    ProgramRun r = run({"no_location"});
    EXPECT_EQ(r.out, "Unrecoverable error");
    EXPECT_EQ(r.status, 1);
}

TEST(zq_entry, AnUnrecoverableErrorEndsTheProcessWhileOtherThreadsRun) {
    ProgramRun r = run({"thread_running"});
    EXPECT_TRUE(r.out.rfind("Unrecoverable error at ", 0) == 0) << r.out;
    EXPECT_NE(r.out.find(" : client still running"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

TEST(zq_entry, ExitEndsTheProcessWithItsStatus) {
    ProgramRun r = run({"exit", "7"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 7);
}

}  // namespace
