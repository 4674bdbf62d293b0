/*
 * Checks the test helpers themselves: a file written and read back, a cat child that echoes its
 * input and exits, and a free port.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace testsupport;

TEST(TestSupport, TempDirFilesAndChildProcess) {
    TempDir dir;
    writeFile(dir.file("a"), bytes({0x0E, 0, 0, 0, 0}));
    EXPECT_EQ(hex(readFile(dir.file("a"))), "0e 00 00 00 00");
    Process cat({"cat"});
    cat.write("hello\n");
    cat.closeStdin();
    EXPECT_EQ(cat.readAll(std::chrono::seconds(5)), "hello\n");
    EXPECT_EQ(cat.wait(std::chrono::seconds(5)), 0);
    EXPECT_GT(freeLoopbackPort(), 0);
}
