/*
 * Checks how program paths turn into native ones: backslashes become slashes, and a leading
 * lower-case drive is replaced. Each table row goes through both the form that cuts and the form
 * that reports whether the result fitted. The second test repeats this with buffers that are too
 * small.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zqmin/file/zq_file.h"

// The row "c:\tmp" keeps its drive: only "c:" followed by a forward slash is dropped.
TEST(ZqNativePath, Conversions) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"c:/tmp/a", "/tmp/a"},
        {"x:/data", "/u/data"},
        {"dir\\file", "dir/file"},
        {"C:/tmp", "C:/tmp"},
        {"X:/tmp", "X:/tmp"},
        // Drive rules apply only at the start: inside a path they are ordinary bytes.
        {"abc:/d", "abc:/d"},
        {"dir/x:y", "dir/x:y"},
        {"a/c:/b", "a/c:/b"},
        {"c:\\tmp", "c:/tmp"},
        {"x:", "/u"},
        {"c:/", "/"},
        {"", ""},
        {"\\\\", "//"},
    };
    for (const Row& r : rows) {
        char out[64];
        memset(out, '#', sizeof out);
        EXPECT_STREQ(zq_native_path(r.in, out, sizeof out), r.out) << r.in;
        char fit[64];
        EXPECT_TRUE(zq_native_path_fits(r.in, fit, sizeof fit)) << r.in;
        EXPECT_STREQ(fit, r.out);
    }
}

TEST(ZqNativePath, CutsToTheBufferAndTellsSo) {
    // Five bytes hold four characters and the terminator. The converted length is what counts:
    // "c:/abc" has six characters but fits as "/abc".
    char out[5];
    EXPECT_STREQ(zq_native_path("abcdefgh", out, sizeof out), "abcd");
    EXPECT_STREQ(zq_native_path("x:/data", out, 2), "");  // "/u" does not fit in one byte
    EXPECT_STREQ(zq_native_path("x:/data", out, 3), "/u");
    EXPECT_FALSE(zq_native_path_fits("abcdefgh", out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(zq_native_path_fits("abcd", out, sizeof out));
    EXPECT_FALSE(zq_native_path_fits("abcde", out, sizeof out));
    EXPECT_TRUE(zq_native_path_fits("c:/abc", out, sizeof out));  // "/abc"
    EXPECT_STREQ(out, "/abc");
    out[0] = '#';
    zq_native_path("abc", out, 0);  // no room at all: untouched
    EXPECT_EQ(out[0], '#');
}
