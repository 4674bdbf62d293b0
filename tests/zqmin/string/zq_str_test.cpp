/*
 * Checks the string class zq_str: how it tells an unset string (null) from an empty one, how it
 * edits and formats text, and how texts are stored in files. The stored form is a 16-bit length,
 * low byte first, followed by the bytes without a terminator. Reads take their input from a
 * Fixture, writes go to a memory file whose content written() copies out, and errorOf() turns a
 * thrown zq_err into its message. A growing memory file leaves its buffer to the test, which frees
 * it after the last use.
 */
#include "zqmin/string/zq_str.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using testsupport::bytes;
using testsupport::hex;

namespace {

// A memory file over a copy of the given bytes.
class Fixture {
public:
    explicit Fixture(const std::string& data)
        : data_(data), file_(data_.data(), static_cast<uint32_t>(data_.size()), 0) {}
    zq_file* file() { return &file_; }

private:
    // Must stay declared before file_: members are initialised in this order, and file_ is built
    // from the bytes of data_.
    std::string data_;
    zq_ram_file_class file_;
};

// The bytes a growing memory file received.
std::string written(zq_ram_file_class& f) {
    return std::string(static_cast<const char*>(f.get_buffer()), static_cast<size_t>(f.size()));
}

// Catches only zq_err; another exception passes through and fails the test. The fixed text at the
// end keeps a missing error distinct from an expected message.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const zq_err& e) {
        return e.message();
    }
    return "(no error)";
}

}  // namespace

TEST(ZqStr, UnsetAndEmptyAreDistinct) {
    zq_str empty;
    // The cast selects the text constructor, since a bare nullptr would fit the zq_file pointer
    // constructor as well.
    zq_str unset(static_cast<const char*>(nullptr));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_STREQ(empty.get(), "");
    EXPECT_EQ(unset.get(), nullptr);
    EXPECT_TRUE(empty != unset);
    zq_str copy(unset);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_TRUE(copy == unset);
    zq_str a("abc");
    a = unset;
    EXPECT_EQ(a.get(), nullptr);
}

TEST(ZqStr, PrefixConstructorStopsAtTerminator) {
    EXPECT_STREQ(zq_str("abcdef", 3).get(), "abc");
    EXPECT_STREQ(zq_str("ab", 5).get(), "ab");
    // With a count, null gives an empty string, unlike the constructor without one, which gives an
    // unset string.
    EXPECT_STREQ(zq_str(static_cast<const char*>(nullptr), 2).get(), "");
}

TEST(ZqStr, SetAppendAndSelfAssignment) {
    zq_str s("abc");
    s.set(s.get() + 1);  // a text inside the string itself
    EXPECT_STREQ(s.get(), "bc");
    s.append("de");
    EXPECT_STREQ(s.get(), "bcde");
    s.append(nullptr);
    EXPECT_STREQ(s.get(), "bcde");
    zq_str u(static_cast<const char*>(nullptr));
    u.append("x");
    EXPECT_STREQ(u.get(), "x");
    zq_str& alias = s;
    // The source is the target's own text, so releasing the old text before copying would lose it.
    s = alias;
    EXPECT_STREQ(s.get(), "bcde");
    EXPECT_EQ(*s.at(2), 'd');
}

TEST(ZqStr, PrintfUsesTheBaseFormatterAndGrows) {
    zq_str s;
    s.printf("%s-%d-%x", "a", -5, 255);
    EXPECT_STREQ(s.get(), "a--5-ff");
    std::string big(3000, 'q');
    s.printf("<%s>", big.c_str());
    EXPECT_EQ(std::string(s.get()), "<" + big + ">");
}

TEST(ZqStr, ToLowerTouchesOnlyAsciiLetters) {
    // The literal is split because a hex escape takes in all hex digits that follow, and B and C
    // are such digits.
    zq_str s(
        "\xC4"
        "BC");
    s.to_lower();
    EXPECT_EQ(std::string(s.get()),
              "\xC4"
              "bc");
}

TEST(ZqStr, ReadStringForm) {
    // One of text and error is set in each row. Length 0xFFFF is refused as a marker, length 5
    // with two bytes left fails while reading the text, and a single byte cannot even fill the
    // length.
    struct Row {
        std::string in;
        const char* text;   // expected value, or null
        const char* error;  // expected error, or null
    } rows[] = {
        {bytes({0x03, 0x00, 'a', 'b', 'c'}), "abc", nullptr},
        {bytes({0x00, 0x00}), "", nullptr},
        {bytes({0xFF, 0xFF}), nullptr, "read string error"},
        {bytes({0x05, 0x00, 'a', 'b'}), nullptr, "readAll error"},
        {bytes({0x05}), nullptr, "read_16 error"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(hex(r.in));
        Fixture f(r.in);
        if (r.error == nullptr) {
            zq_str s(f.file());
            EXPECT_STREQ(s.get(), r.text);
        } else {
            EXPECT_EQ(errorOf([&] { zq_str s(f.file()); }), r.error);
        }
    }
}

TEST(ZqStr, ReadCountedBytes) {
    Fixture ok("hello");
    zq_str s(ok.file(), 4);
    EXPECT_STREQ(s.get(), "hell");
    Fixture shortFile("ab");
    EXPECT_EQ(errorOf([&] { zq_str t(shortFile.file(), 3); }), "read string error");
}

TEST(ZqStr, WriteStringForm) {
    struct Row {
        const char* text;
        std::string out;
    } rows[] = {
        {nullptr, bytes({0x00, 0x00})},
        {"", bytes({0x00, 0x00})},
        {"abc", bytes({0x03, 0x00, 'a', 'b', 'c'})},
    };
    for (const Row& r : rows) {
        zq_ram_file_class f(nullptr, 0, 16);
        zq_write_string(r.text, &f);
        EXPECT_EQ(hex(written(f)), hex(r.out));
        zq_free(f.get_buffer());
    }
}

TEST(ZqStr, LongestStringFormRoundTrips) {
    // 65534 is 0xFFFE, the largest length below the marker 0xFFFF; with the two length bytes the
    // file holds 65536.
    std::string longest(65534, 'z');
    zq_ram_file_class f(nullptr, 0, 4096);
    zq_write_string(longest.c_str(), &f);
    ASSERT_EQ(f.size(), 65536);
    EXPECT_EQ(hex(written(f).substr(0, 2)), "fe ff");
    f.seek(0);
    zq_str back(&f);
    EXPECT_EQ(std::string(back.get()), longest);
    zq_free(f.get_buffer());
}

TEST(ZqStr, WriteStringRefusesTextsTheFormCannotHold) {
    // 0xFFFF would read back as the error marker and a wrapped length would
    // shift every later field of the record.
    for (size_t n : {size_t(65535), size_t(65536), size_t(70000)}) {
        std::string text(n, 'x');
        zq_ram_file_class f(nullptr, 0, 16);
        EXPECT_EQ(errorOf([&] { zq_write_string(text.c_str(), &f); }), "write string error");
        // The length must be checked before the first write. Cut to 16 bits, 65536 would be stored
        // as 0 and 70000 as 4464.
        EXPECT_EQ(f.tell(), 0) << "nothing may be written for length " << n;
        zq_free(f.get_buffer());
    }
}

TEST(ZqStr, WriteStringShortWriteIsAnError) {
    char block[4];
    zq_ram_file_class f(block, sizeof block, 0);  // room for the length and 2 bytes
    EXPECT_EQ(errorOf([&] { zq_write_string("abc", &f); }), "write string error");
    char tiny[1];
    // One byte has no room even for the length, so here the length itself is what fails to be
    // written.
    zq_ram_file_class g(tiny, 1, 0);
    EXPECT_EQ(errorOf([&] { zq_write_string("abc", &g); }), "write string error");
}
