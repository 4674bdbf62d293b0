/*
 * Runs the formatter and compares its text with the C library's or with fixed strings. Two
 * variadic helpers take the same arguments: one sends them through zq_format into a memory file,
 * the other through vsnprintf into a stack buffer. Fixed strings cover the places where the two
 * differ, such as skipped flags and pointer conversions. A memory file that counts its writes
 * shows how output is divided into calls.
 */
#include "zqmin/file/zq_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "zqmin/file/zq_printable.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

namespace {

// The string copies the bytes before the buffer goes to zq_free, so those two steps must stay in
// this order. The length comes from size(), so the text needs no terminator.
std::string fmt(const char* format, ...) {
    zq_ram_file_class out(nullptr, 0, 512);
    va_list args;
    va_start(args, format);
    int n = zq_format(&out, format, args);
    va_end(args);
    std::string s(static_cast<const char*>(out.get_buffer()), static_cast<size_t>(out.size()));
    zq_free(out.get_buffer());
    // Every use of fmt therefore also checks the returned count. It has to be an EXPECT, because
    // gtest's ASSERT macros do not compile in a function that returns a value.
    EXPECT_EQ(n, static_cast<int>(s.size()));
    return s;
}

std::string glibc(const char* format, ...) {
    char buf[128];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

class Named : public zq_printable {
public:
    void print(zq_file* file) override { zq_file_printf(file, "<%s>", "obj"); }
};

// Counts every write call, to see how output reaches a stream.
class CountingFile : public zq_ram_file_class {
public:
    // The base is constructed before buf and writes, so at this point it may be given only the
    // address and size of buf.
    CountingFile() : zq_ram_file_class(buf, sizeof buf, 0) {}
    int write(const void* b, unsigned n) override {
        ++writes;
        return zq_ram_file_class::write(b, n);
    }
    int writes = 0;
    char buf[64];
};

}  // namespace

TEST(ZqFormat, PlainConversionsMatchTheCLibrary) {
    // INT_MIN has no positive int counterpart, so code that simply negates its argument fails
    // there, while INT_MIN + 1 can still be negated.
    const int ints[] = {0, 1, -1, 7, 42, -42, 1000000, INT_MAX, INT_MIN, INT_MIN + 1};
    for (int v : ints) {
        SCOPED_TRACE(v);
        EXPECT_EQ(fmt("%d", v), glibc("%d", v));
        EXPECT_EQ(fmt("%i", v), glibc("%i", v));
        EXPECT_EQ(fmt("%u", static_cast<unsigned>(v)), glibc("%u", static_cast<unsigned>(v)));
        EXPECT_EQ(fmt("%o", static_cast<unsigned>(v)), glibc("%o", static_cast<unsigned>(v)));
        EXPECT_EQ(fmt("%x", static_cast<unsigned>(v)), glibc("%x", static_cast<unsigned>(v)));
        EXPECT_EQ(fmt("a%db%uc", v, 3u), glibc("a%db%uc", v, 3u));
    }
    EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(fmt("%x", 255), "ff");
    EXPECT_EQ(fmt("%c%c", 'A', 0x100 + 'b'), "Ab");  // the low byte only
    EXPECT_EQ(fmt("%s|%s", "abc", ""), glibc("%s|%s", "abc", ""));
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("plain text"), "plain text");
}

// In "%.2f|%d" the '.' and '2' are skipped and 'f' takes no argument, so the 5 is left for %d and
// the result is "|5".
TEST(ZqFormat, SkippedFlagsAndUnknownLetters) {
    struct Row {
        std::string got;
        const char* expect;
    } rows[] = {
        {fmt("%5d|%s|%c", 42, static_cast<const char*>(nullptr), 'A'), "42||A"},
        // 'l' is the conversion: it prints nothing and takes no argument.
        {fmt("%ld %d", 9), "d 9"},
        {fmt("%.2f|%d", 5), "|5"},
        {fmt("%-08x", 0xABCu), "abc"},
        {fmt("ab%"), "ab"},
        {fmt("%%d"), "%d"},
        {fmt("%#%"), "%"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.expect);
}

TEST(ZqFormat, PointerConversions) {
    zq_str s("hello");
    zq_str unset(static_cast<const char*>(nullptr));
    Named named;
    EXPECT_EQ(fmt("[%S][%S]", &s, &unset), "[hello][]");
    EXPECT_EQ(fmt("%I %I", &named, static_cast<zq_printable*>(nullptr)), "<obj> NULL");
    int local = 0;
    void* p = &local;
    char expect[32];
    // The expected text is built with %lx because %p here prints bare hex digits, without the "0x"
    // that glibc puts in front.
    snprintf(expect, sizeof expect, "%lx",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    EXPECT_EQ(fmt("%p", p), expect);
    // An argument after a pointer is still read from the right place.
    EXPECT_EQ(fmt("%s%d", "x", 5), "x5");
    EXPECT_EQ(fmt("%p%d", p, 5), std::string(expect) + "5");
}

TEST(ZqFormat, LiteralBytesAreWrittenOneByOne) {
    CountingFile f;
    zq_file_printf(&f, "ab%dc", 123);
    EXPECT_EQ(f.writes, 4);  // 'a', 'b', the number, 'c'
    EXPECT_EQ(std::string(f.buf, 6), "ab123c");
}

TEST(ZqFormat, ResultOnStreamsWithoutPosition) {
    // The console file's tell is always 0, so its result is 0.
    EXPECT_EQ(zq_debug_printf("%s", ""), 0);
}
