// The alternative name lookup against a stand-in nslookup placed first on
// PATH: it records its arguments and prints a canned answer, so no name
// server is ever asked.
#include "zqmin/net/zq_nslookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Puts a shell script named nslookup in a temporary directory at the front of PATH. The directory
// also holds the answer the script prints and the arguments it received, so a test can see both
// whether it ran and how.
class NsLookup : public testing::Test {
protected:
    void SetUp() override {
        // Kept for TearDown, because PATH belongs to the whole process and a changed value would
        // reach later tests.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        // The script writes its arguments to the args file, one per line, and then prints the
        // output file.
        std::string script =
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
            dir.file("args") + "'\ncat '" + dir.file("output") + "'\n";
        testsupport::writeFile(dir.file("nslookup"), script);
        // The file needs execute permission, or a search along PATH could not run it.
        chmod(dir.file("nslookup").c_str(), 0755);
        // The old PATH stays behind the new directory, since the script itself needs cat.
        setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    // Runs the lookup with the canned output; the trace it printed goes to trace.
    bool lookup(const char* host, const std::string& output, uint32_t* ip) {
        testsupport::writeFile(dir.file("output"), output);
        // The lookup prints its trace to standard output, so it is captured around the call.
        testing::internal::CaptureStdout();
        bool found = zq_nslookup(host, ip);
        trace = testing::internal::GetCapturedStdout();
        return found;
    }

    static uint32_t ipOf(int a, int b, int c, int d) {
        unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
        uint32_t ip;
        // Copying the bytes keeps the address in memory order, the first number at the lowest
        // address, on a machine of either byte order.
        std::memcpy(&ip, bytes, 4);
        return ip;
    }

    testsupport::TempDir dir;
    std::string oldPath;
    std::string trace;
};

// The name server's own address comes first, so a lookup that took the first Address line would
// return the wrong one.
const char* const kAnswer =
    "Server:\t\t127.0.0.53\n"
    "Address:\t127.0.0.53#53\n"
    "\n"
    "Non-authoritative answer:\n"
    "Name:\tsrv.example\n"
    "Address: 10.1.2.200\n";

TEST_F(NsLookup, ReadsTheAddressAfterTheLineNamingTheHost) {
    uint32_t ip = 0;
    ASSERT_TRUE(lookup("srv.example", kAnswer, &ip));
    EXPECT_EQ(ip, ipOf(10, 1, 2, 200));
    // The host name comes last, after the options, as an argument of its own.
    EXPECT_EQ(testsupport::readFile(dir.file("args")), "-retry=2\n-timeout=2\nsrv.example\n");
    EXPECT_NE(trace.find("Name:\tsrv.example\n"), std::string::npos);
    EXPECT_NE(trace.find("\n*** found ip **\n"), std::string::npos);
    // The child has been reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(NsLookup, TakesCarriageReturnLineEnds) {
    uint32_t ip = 0;
    // The carriage returns and the extra spaces before the number must not become part of the host
    // or the address.
    ASSERT_TRUE(lookup("srv.example", "Name: srv.example\r\nAddress:   1.2.3.4\r\n", &ip));
    EXPECT_EQ(ip, ipOf(1, 2, 3, 4));
}

TEST_F(NsLookup, RefusesAnswersThatAreNotAnAddress) {
    struct Case {
        const char* why;
        const char* output;
    } cases[] = {
        {"no line names the host", "Server: 127.0.0.53\nAddress: 127.0.0.53#53\n"},
        {"the host is the last line", "Name: srv.example\n"},
        {"no colon", "Name: srv.example\nAddress 10.0.0.1\n"},
        {"a number above 255", "Name: srv.example\nAddress: 10.0.0.256\n"},
        {"a negative number", "Name: srv.example\nAddress: 10.-1.0.1\n"},
        // Past the int range a scanf conversion wraps this to 1.
        {"a number past the int range", "Name: srv.example\nAddress: 10.0.0.4294967297\n"},
        {"an empty number", "Name: srv.example\nAddress: 10..0.1\n"},
        {"three numbers", "Name: srv.example\nAddress: 10.0.1\n"},
        {"not numbers", "Name: srv.example\nAddress: ::1\n"},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        uint32_t ip = 0x55555555;
        EXPECT_FALSE(lookup("srv.example", c.output, &ip)) << c.why;
        // The trace must not announce an address when the lookup returns false.
        EXPECT_EQ(trace.find("found ip"), std::string::npos) << c.why;
    }
}

TEST_F(NsLookup, NamesOutsideHostNameSyntaxNeverReachTheTool) {
    for (const char* host : {"a;touch x", "-type=any", "a b", "$(id)", "", "srv\n"}) {
        uint32_t ip = 0;
        EXPECT_FALSE(lookup(host, kAnswer, &ip)) << host;
        // The script creates the args file whenever it runs, and nothing in this test has started
        // it before, so its absence shows that the name was refused first.
        EXPECT_FALSE(testsupport::fileExists(dir.file("args"))) << host;
    }
    uint32_t ip = 0;
    EXPECT_FALSE(zq_nslookup(nullptr, &ip));
}

TEST_F(NsLookup, AMissingToolGivesFalse) {
    testsupport::TempDir empty;
    // PATH now holds just an empty directory, so neither the script nor an installed nslookup can
    // be found. TearDown restores it.
    setenv("PATH", empty.path().c_str(), 1);
    uint32_t ip = 0;
    EXPECT_FALSE(lookup("srv.example", kAnswer, &ip));
}

TEST_F(NsLookup, StopsReadingAtTheAnswerAndStillReapsAChattyTool) {
    std::string output = kAnswer;
    // This adds 20000 lines of 29 bytes, about 580 kB, far more than a Linux pipe holds by
    // default. The tool cannot finish writing once the reader stops, so waiting for it with the
    // pipe still open and unread would hang.
    for (int i = 0; i < 20000; ++i)
        output += "filler line after the answer\n";
    uint32_t ip = 0;
    ASSERT_TRUE(lookup("srv.example", output, &ip));
    EXPECT_EQ(ip, ipOf(10, 1, 2, 200));
    // No child may be left, even though the lookup stopped before the end of the output.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
