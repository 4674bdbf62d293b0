/*
 * Checks a counted bit array through its accessors and its stored form. withBits builds an array
 * and stored serializes it into a growing memory file, so that tests can compare exact bytes. The
 * stored form is a two-byte little-endian count followed by count / 8 + 1 data bytes, lowest bit
 * first; a count of zero stores the count alone. Reads come from fixed files laid over a string.
 */
#include "framework/containers/BoolArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using namespace testsupport;

namespace {

// A growing memory file that frees its block.
struct GrowingFile {
    // Starts without a buffer; the non-zero third argument lets writes allocate one, while the
    // fixed files below pass 0.
    zq_ram_file_class file{nullptr, 0, 64};
    // Asks for the buffer only now, because growing may have replaced the block.
    ~GrowingFile() { zq_free(file.get_buffer()); }
    std::string written() {
        // The length is passed explicitly, since the stored bytes contain zeros that would end a C
        // string.
        return std::string(static_cast<const char*>(file.get_buffer()), file.size());
    }
};

std::string stored(const BoolArray& a) {
    GrowingFile out;
    // ASSERT_TRUE would not compile here: it returns without a value, and this function returns a
    // string.
    EXPECT_TRUE(a.toFile(&out.file));
    return out.written();
}

BoolArray withBits(int count, const std::vector<int>& set) {
    BoolArray a(count);
    for (int i : set) {
        a.set(i, true);
    }
    return a;
}

}  // namespace

TEST(BoolArray, StoredFormToExactBytes) {
    struct Case {
        int count;
        std::vector<int> set;
        std::string bytes;
    };
    // In the first case the count 10 gives 0A 00 and 10 / 8 + 1 = 2 data bytes: bit 0 is 0x01 in
    // the first, bit 9 is 1 << (9 - 8) = 0x02 in the second.
    const std::vector<Case> cases = {
        {10, {0, 9}, bytes({0x0A, 0x00, 0x01, 0x02})},
        {8, {}, bytes({0x08, 0x00, 0x00, 0x00})},  // a multiple of 8 keeps a spare byte
        {8, {7}, bytes({0x08, 0x00, 0x80, 0x00})},
        {7, {}, bytes({0x07, 0x00, 0x00})},
        {16, {15, 1}, bytes({0x10, 0x00, 0x02, 0x80, 0x00})},
        {0, {}, bytes({0x00, 0x00})},
    };
    for (const Case& c : cases) {
        BoolArray a = withBits(c.count, c.set);
        SCOPED_TRACE(c.count);
        EXPECT_EQ(hex(stored(a)), hex(c.bytes));
        EXPECT_EQ(a.diskSize(), static_cast<int>(c.bytes.size()));
    }
}

TEST(BoolArray, GetAndSetTouchOnlyTheirBit) {
    BoolArray a = withBits(10, {0, 5});
    EXPECT_TRUE(a.get(0));
    EXPECT_TRUE(a.get(5));
    EXPECT_FALSE(a.get(2));
    EXPECT_FALSE(a.get(9));
    a.set(5, false);
    EXPECT_FALSE(a.get(5));
    EXPECT_TRUE(a.get(0));
    // Bits 0 and 5 made 0x21; clearing 0x20 must leave 0x01.
    EXPECT_EQ(a.data()[0], 0x01);
}

TEST(BoolArray, IndexesOutsideTheCountAreIgnored) {
    // The spare bits of the buffer lie right behind the count: a peer's map
    // must not be able to reach them, nor anything beyond the buffer.
    BoolArray a(10);
    // 10 and 15 fall on spare bits of the second byte, 16 is the first index past the two-byte
    // buffer.
    for (int i : {-1, 10, 15, 16, 1000, -1000}) {
        a.set(i, true);
        EXPECT_FALSE(a.get(i)) << i;
    }
    // get hides spare bits, so only the stored bytes can show that none was set.
    EXPECT_EQ(hex(stored(a)), hex(bytes({0x0A, 0x00, 0x00, 0x00})));

    BoolArray empty;
    empty.set(0, true);
    EXPECT_FALSE(empty.get(0));
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(BoolArray, WrittenAndReadBackIntoAnEmptyArray) {
    BoolArray a = withBits(10, {0, 5});
    GrowingFile f;
    ASSERT_TRUE(a.toFile(&f.file));
    // Writing left the position at the end; reading must start at the count.
    f.file.seek(0);
    BoolArray b;
    b.fromFile(&f.file);
    EXPECT_EQ(b.size(), 10);
    char text[11];
    EXPECT_STREQ(b.toString(text), "1000010000");
    // Changing b must not show in a: each array has its own buffer.
    b.set(9, true);
    EXPECT_TRUE(b.get(9));
    EXPECT_FALSE(a.get(9));
}

TEST(BoolArray, ReadingACountOfZeroLeavesNoBuffer) {
    std::string in = bytes({0x00, 0x00});
    zq_ram_file_class f(in.data(), 2, 0);
    BoolArray a(20);
    a.fromFile(&f);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(hex(stored(a)), "00 00");
}

TEST(BoolArray, TruncatedInputRaisesAndKeepsTheArray) {
    BoolArray a = withBits(3, {1});
    // A count of 10 with one of its two data bytes, half a count, and nothing at all.
    for (const std::string& in : {bytes({0x0A, 0x00, 0x01}), bytes({0x0A}), std::string()}) {
        std::string data = in;
        zq_ram_file_class f(data.data(), static_cast<uint32_t>(data.size()), 0);
        EXPECT_THROW(a.fromFile(&f), zq_err) << hex(in);
        // The old count and bits must survive, so fromFile may replace them only once the whole
        // input has been read.
        EXPECT_EQ(a.size(), 3);
        EXPECT_TRUE(a.get(1));
    }
}

TEST(BoolArray, LargestStoredCount) {
    // 65535 is the largest two-byte count and needs 65535 / 8 + 1 = 8192 bytes. 0x55 sets the even
    // bits, so 65534 is set and 65533 is clear.
    std::string in = bytes({0xFF, 0xFF}) + std::string(8192, '\x55');
    zq_ram_file_class f(in.data(), static_cast<uint32_t>(in.size()), 0);
    BoolArray a;
    a.fromFile(&f);
    EXPECT_EQ(a.size(), 65535);
    EXPECT_TRUE(a.get(65534));
    EXPECT_FALSE(a.get(65533));
    EXPECT_EQ(f.tell(), static_cast<int>(in.size()));
    EXPECT_EQ(a.diskSize(), 8194);
    EXPECT_EQ(stored(a), in);
}

TEST(BoolArray, CountBeyondTheStoredFormIsNotWritten) {
    BoolArray a(65536);
    GrowingFile f;
    EXPECT_FALSE(a.toFile(&f.file));
    // The refusal must come before the count is written, or a partial record would remain.
    EXPECT_EQ(f.file.size(), 0);
}

TEST(BoolArray, ShortWriteIsReported) {
    BoolArray a = withBits(20, {3});
    // 20 bits need 2 + 3 = 5 bytes, so the count fits and the data does not.
    char room[3];
    zq_ram_file_class f(room, sizeof(room), 0);
    EXPECT_FALSE(a.toFile(&f));
}

TEST(BoolArray, TextForm) {
    BoolArray a = withBits(5, {1, 4});
    char text[6];
    EXPECT_STREQ(a.toString(text), "01001");
    BoolArray none;
    char one[1];
    EXPECT_STREQ(none.toString(one), "");
}

TEST(BoolArray, SetAllFillsEveryByte) {
    BoolArray a(3);
    a.setAll(true);
    // The five spare bits are filled too; three bits alone would give 0x07.
    EXPECT_EQ(a.data()[0], 0xFF);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(a.get(i));
    }
    a.setAll(false);
    EXPECT_EQ(a.data()[0], 0x00);
    BoolArray empty;
    empty.setAll(true);  // no buffer, nothing to fill
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(BoolArray, SizingAndCopying) {
    BoolArray zero(0);
    EXPECT_NE(zero.data(), nullptr);  // one byte even for no bits
    // Unlike the constructor, setSize(0) leaves no buffer, so a size of zero does not tell whether
    // data() is null.
    zero.setSize(0);
    EXPECT_EQ(zero.data(), nullptr);

    BoolArray a = withBits(12, {2, 11});
    // The count is unchanged on purpose: a shortcut for equal sizes would keep the old bits.
    a.setSize(12);
    EXPECT_FALSE(a.get(2));  // a new size clears every bit

    BoolArray source = withBits(12, {2, 11});
    BoolArray copy(3);
    copy.copy(&source);
    EXPECT_EQ(copy.size(), 12);
    EXPECT_TRUE(copy.get(2));
    EXPECT_TRUE(copy.get(11));
    // Copying onto itself must not clear or free the bits before they are read.
    copy.copy(&copy);
    EXPECT_TRUE(copy.get(11));

    // A null source clears the bits but keeps the count, whereas an empty source below also drops
    // the buffer.
    copy.copy(nullptr);
    EXPECT_EQ(copy.size(), 12);
    EXPECT_FALSE(copy.get(2));
    EXPECT_FALSE(copy.get(11));

    BoolArray empty;
    copy.copy(&empty);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(copy.data(), nullptr);

    BoolArray negative(-5);
    EXPECT_EQ(negative.size(), 0);
}
