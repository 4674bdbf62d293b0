/*
 * Pins down the behaviour of the C-style string functions, above all where they differ from the
 * standard library: null arguments, signed byte order, ASCII-only case mapping, wrapping number
 * conversion and sizes that include the terminator. Most checks call a function directly or run it
 * over a table of inputs and results. The tokeniser is driven by tokens(), which feeds each
 * returned position into the next call until the result is 0 or negative.
 */
#include "zqmin/string/zq_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "zqmin/zq_error.h"

TEST(ZqString, LengthAcceptsNull) {
    EXPECT_EQ(zq_strlen(nullptr), 0);
    EXPECT_EQ(zq_strlen(""), 0);
    EXPECT_EQ(zq_strlen("abc"), 3);
}

TEST(ZqString, Compares) {
    // Null sorts before everything else, even "". In the last row '[' is 0x5B and 'a' is 0x61, so
    // the plain compare gives -1; the folded one gives 1 because 'a' becomes 'A', 0x41.
    struct Row {
        const char* a;
        const char* b;
        int cmp;
        int icmp;
    } rows[] = {
        {nullptr, nullptr, 0, 0},
        {nullptr, "", -1, -1},
        {"", nullptr, 1, 1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"abc", "abc", 0, 0},
        {"Hello", "hELLO", -1, 0},
        {"\xE9", "a", -1, -1},  // bytes compare signed: 0xE9 sorts before 'a'
        {"a", "\xE9", 1, 1},
        {"b", "a", 1, 1},
        {"[", "a", -1, 1},  // '[' lies between the cases: case-folding decides
    };
    for (const Row& r : rows) {
        // Null is replaced before the text is built, since a std::string cannot be made from a
        // null pointer.
        SCOPED_TRACE(std::string(r.a ? r.a : "(null)") + " vs " + (r.b ? r.b : "(null)"));
        EXPECT_EQ(zq_strcmp(r.a, r.b), r.cmp);
        EXPECT_EQ(zq_stricmp(r.a, r.b), r.icmp);
    }
    const char* same = "x";
    EXPECT_EQ(zq_strcmp(same, same), 0);
}

TEST(ZqString, CountedComparesGoPastTheTerminator) {
    // The zero at index 2 does not end a counted compare, so count 4 still finds 'x' against 'y'.
    // The count must therefore never exceed either buffer.
    const char a[] = {'a', 'b', 0, 'x'};
    const char b[] = {'a', 'b', 0, 'y'};
    EXPECT_EQ(zq_strncmp(a, b, 3), 0);
    EXPECT_EQ(zq_strncmp(a, b, 4), -1);
    EXPECT_EQ(zq_strncmp(b, a, 4), 1);
    EXPECT_EQ(zq_strnicmp("ABc", "abD", 2), 0);
    EXPECT_EQ(zq_strnicmp("ABc", "abD", 3), -1);
    EXPECT_EQ(zq_strncmp("\x80", "\x7f", 1), -1);
}

TEST(ZqString, CaseMapsAreAsciiOnly) {
    EXPECT_EQ(zq_toupper('a'), 'A');
    EXPECT_EQ(zq_toupper('z'), 'Z');
    EXPECT_EQ(zq_toupper('A'), 'A');
    // '{' directly follows 'z' and '@' directly precedes 'A', so these catch a range check that is
    // off by one.
    EXPECT_EQ(zq_toupper('{'), '{');
    EXPECT_EQ(zq_toupper(0xE4), 0xE4);
    EXPECT_EQ(zq_tolower('Q'), 'q');
    EXPECT_EQ(zq_tolower('@'), '@');
    EXPECT_EQ(zq_tolower(0xC4), 0xC4);
}

TEST(ZqString, Copies) {
    char buf[8];
    EXPECT_STREQ(zq_strcpy(buf, "abc"), "abc");
    EXPECT_STREQ(zq_strcat(buf, "de"), "abcde");
    memset(buf, 'Z', sizeof buf);
    // The size includes the terminator, so 4 leaves room for "abc", and the result is terminated
    // even when cut, which the standard strncpy does not promise.
    EXPECT_STREQ(zq_strncpy(buf, "abcdef", 4), "abc");
    EXPECT_STREQ(zq_strncpy(buf, "ab", 8), "ab");
    memset(buf, 'Z', sizeof buf);
    zq_strncpy(buf, "abc", 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'Z');
    // n = 0 has no room even for the terminator: nothing is written.
    zq_strncpy(buf + 1, "abc", 0);
    EXPECT_EQ(buf[1], 'Z');
    char* d = zq_strdup("hey");
    EXPECT_STREQ(d, "hey");
    zq_free(d);
    EXPECT_EQ(zq_strdup(nullptr), nullptr);
}

TEST(ZqString, Atoi) {
    // Neither a leading space nor '+' is accepted; both give 0. Digits wrap modulo 2^32:
    // 4294967297 is 2^32 + 1 and gives 1.
    struct Row {
        const char* in;
        int out;
    } rows[] = {
        {"-12x", -12},
        {" 5", 0},
        {"+5", 0},
        {"", 0},
        {"-", 0},
        {nullptr, 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"4294967297", 1},  // wraps modulo 2^32 instead of overflowing
        {"99999999999999999999", 1661992959},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in ? r.in : "(null)");
        EXPECT_EQ(zq_atoi(r.in), r.out);
    }
}

TEST(ZqString, Searches) {
    const char* hay = "Hello OUT THere";
    EXPECT_EQ(zq_stristr(hay, "out th"), hay + 6);
    EXPECT_EQ(zq_strstr(hay, "out th"), nullptr);
    EXPECT_EQ(zq_strstr(hay, "OUT"), hay + 6);
    EXPECT_EQ(zq_strstr_lower(hay, "out th"), hay + 6);
    EXPECT_EQ(zq_strstr_lower(hay, "OUT"), nullptr);  // the needle is not lowered
    for (auto fn : {zq_strstr, zq_stristr, zq_strstr_lower}) {
        EXPECT_EQ(fn("", ""), nullptr);
        // An empty haystack gives null even for an empty needle, where the standard strstr would
        // return the haystack. In a non-empty one, an empty needle matches at the start.
        EXPECT_EQ(fn("", "a"), nullptr);
        const char* x = "x";
        EXPECT_EQ(fn(x, ""), x);
        EXPECT_EQ(fn("ab", "abc"), nullptr);
        const char* s = "aab";
        // The match begins inside a failed attempt: "aa" breaks off at index 1, and the search
        // must resume there, not behind it.
        EXPECT_EQ(fn(s, "ab"), s + 1);
        EXPECT_EQ(fn(s, "b"), s + 2);
    }
}

namespace {

struct Token {
    std::string text;
    int next;
};

// Walks src the way command handlers do, collecting each token and result.
std::vector<Token> tokens(const char* src, const char* delims, int dstSize) {
    std::vector<Token> out;
    int pos = 0;
    std::vector<char> dst(static_cast<size_t>(dstSize) + 1, '#');
    // The limit ends the loop even if the tokeniser stops advancing. A token is stored before the
    // result is tested, because -1 still delivers the last one.
    for (int guard = 0; guard < 100; ++guard) {
        dst[0] = '#';
        int r = zq_get_token(src, delims, pos, dst.data(), dstSize);
        out.push_back({r == 0 ? std::string() : std::string(dst.data()), r});
        if (r <= 0)
            break;
        pos = r;
    }
    return out;
}

}  // namespace

// A positive result is the index just behind the token, -1 marks a token that ends the source, and
// 0 means only delimiters were left. " ab  cd" gives "ab" with 3, then "cd" with -1. With size 4,
// "abcdefg" is cut into pieces of three characters, and none is lost.
TEST(ZqString, Tokeniser) {
    struct Row {
        const char* src;
        const char* delims;
        int dstSize;
        std::vector<std::pair<std::string, int>> expect;
    } rows[] = {
        {" ab  cd", " ", 16, {{"ab", 3}, {"cd", -1}}},
        {"ab ", " ", 16, {{"ab", 2}, {"", 0}}},
        {"", " ", 16, {{"", -1}}},
        {"   ", " ", 16, {{"", 0}}},
        {"abcdefg", " ", 4, {{"abc", 3}, {"def", 6}, {"g", -1}}},
        // A word of exactly dst_size - 1 bytes that ends the source is the last one.
        {"abc", " ", 4, {{"abc", -1}}},
        {"ab,c\td", " ,\t\n\"", 16, {{"ab", 2}, {"c", 4}, {"d", -1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("'") + r.src + "' size " + std::to_string(r.dstSize));
        std::vector<Token> got = tokens(r.src, r.delims, r.dstSize);
        ASSERT_EQ(got.size(), r.expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].next, r.expect[i].second) << "token " << i;
            if (got[i].next != 0) {
                EXPECT_EQ(got[i].text, r.expect[i].first) << "token " << i;
            }
        }
    }
}

TEST(ZqString, TokeniserGuardsTinyDestinations) {
    char dst[2] = {'#', '#'};
    // Size 1 has room for the terminator only, so no token could ever advance; the call returns 0
    // and leaves dst alone.
    EXPECT_EQ(zq_get_token("abc", " ", 0, dst, 1), 0);
    EXPECT_EQ(zq_get_token("abc", " ", 0, dst, 0), 0);
    EXPECT_EQ(dst[0], '#');
    EXPECT_EQ(zq_get_token("abc", " ", -1, dst, 2), 0);
    EXPECT_EQ(zq_get_token("abc", " ", 0, dst, 2), 1);
    EXPECT_STREQ(dst, "a");
}

// Line breaks before a line are skipped, so blank lines are not reported. The result is the
// character that ended the line, or 0 at the end of the source, which "three" and the empty line
// after it share. No size is passed, so the caller must provide enough room.
TEST(ZqString, GetLine) {
    const char* src = "\r\none\r\ntwo\nthree";
    char line[16];
    int pos = 0;
    EXPECT_EQ(zq_get_line(line, src, &pos), '\r');
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(zq_get_line(line, src, &pos), '\n');
    EXPECT_STREQ(line, "two");
    EXPECT_EQ(zq_get_line(line, src, &pos), 0);
    EXPECT_STREQ(line, "three");
    EXPECT_EQ(zq_get_line(line, src, &pos), 0);
    EXPECT_STREQ(line, "");
}

TEST(ZqString, FormattingIntoBuffers) {
    char buf[16];
    EXPECT_STREQ(zq_sprintf(buf, "%d:%s", 12, "ab"), "12:ab");
    // The size counts the terminator, so 5 keeps four characters, and the buffer is returned
    // instead of a length.
    EXPECT_STREQ(zq_snprintf(buf, 5, "%s", "abcdefgh"), "abcd");
    EXPECT_STREQ(zq_snprintf(buf, 1, "%s", "abc"), "");
    memset(buf, '#', sizeof buf);
    zq_snprintf(buf, 0, "%s", "abc");  // no room at all: nothing is written
    EXPECT_EQ(buf[0], '#');
    EXPECT_STREQ(zq_snprintf(buf, sizeof buf, "%u%%", 100u), "100%");
}
