/*
 * Tests the console file mostly from outside: a helper program runs as a child with its output on
 * a pipe, and the collected text is checked for order and whole lines. The last test calls the
 * class directly.
 */
#include "zqmin/file/zq_debug_file_class.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

std::string runProg(const std::string& mode) {
    std::vector<std::string> argv = {testsupport::testBinDir() + "/console_order_prog"};
    if (!mode.empty())
        argv.push_back(mode);
    testsupport::Process p(argv);
    p.closeStdin();
    std::string out = p.readAll(20s);
    p.wait(20s);
    return out;
}

}  // namespace

TEST(ZqConsoleFile, KeepsCallOrderWithStdoutOnAPipe) {
    // stdout is fully buffered on a pipe; the console file must flush it
    // before each of its own writes.
    EXPECT_EQ(runProg(""),
              "one\ntwo\nthree\nfour 4\nfive|six\nseven "
              "message\nWarning eight\nnine\n");
}

TEST(ZqConsoleFile, LinesOfThreadsNeverInterleave) {
    std::istringstream in(runProg("threads"));
    std::string line;
    int count[4] = {0, 0, 0, 0};
    while (std::getline(in, line)) {
        ASSERT_GE(line.size(), 2u);
        // The next lines index the first two characters, so a shorter line must stop the test
        // here.
        int t = line[1] - '0';
        ASSERT_TRUE(line[0] == 'T' && t >= 0 && t < 4) << line;
        std::string expect = "T" + std::to_string(t) + " " + std::to_string(count[t]) + " " +
                             std::string(60, static_cast<char>('a' + t));
        // count[t] is the next number due from thread t. Threads may take turns in any order, but
        // each must deliver 0, 1, 2 and so on.
        ASSERT_EQ(line, expect);
        ++count[t];
    }
    // Catches lines missing at the end of a thread's run, which the loop cannot notice.
    for (int c : count)
        EXPECT_EQ(c, 300);
}

TEST(ZqConsoleFile, HasNoPosition) {
    zq_debug_file_class f;
    EXPECT_EQ(f.tell(), 0);
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.seek(5), 0);
    EXPECT_EQ(f.direct_pointer(0, 0, 0), nullptr);
}
