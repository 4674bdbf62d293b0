/*
 * Checks the memory stream in its two forms: a fixed one over a block the caller supplies, and one
 * that grows by a given step. A step of 0 means fixed, so writes and seeks are cut at the
 * capacity. The size is a high-water mark that starts at the given capacity and rises with writes
 * and seeks. The stream does not free its block, so tests that let it allocate call zq_free on
 * get_buffer() at the end.
 */
#include "zqmin/memory/zq_ram_file_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "zqmin/zq_error.h"

TEST(ZqRamFile, FixedFileCutsAtItsCapacity) {
    char block[4];
    zq_ram_file_class f(block, 4, 0);
    EXPECT_EQ(f.write("abcdef", 6), 4);
    EXPECT_EQ(f.write("g", 1), 0);
    // A seek past the end of a fixed file stops at the capacity, and the return value is the
    // position reached.
    EXPECT_EQ(f.seek(10), 4);
    EXPECT_EQ(f.size(), 4);
    EXPECT_EQ(std::string(block, 4), "abcd");
}

TEST(ZqRamFile, SizeStartsAtTheGivenCapacity) {
    std::unique_ptr<char[]> block(new char[3072]());
    zq_ram_file_class f(block.get(), 3072, 0);
    EXPECT_EQ(f.size(), 3072);
    EXPECT_EQ(f.tell(), 0);
    char b[4000];
    EXPECT_EQ(f.read(b, sizeof b), 3072);
    EXPECT_EQ(f.read(b, 1), 0);
}

// With a step of 512, the capacity becomes the end position rounded up to a multiple of 512, while
// the size stays exact. Writing 100 bytes at 500 ends at 600, so the capacity is 1024 and the size
// 600.
TEST(ZqRamFile, GrowthFigures) {
    struct Row {
        uint32_t startCapacity;  // grown to first by a seek to it and back
        bool seekNotWrite;
        uint32_t position;
        uint32_t amount;  // bytes written, or the seek target
        uint32_t capacity;
        uint32_t size;
    } rows[] = {
        {0, false, 0, 1, 512, 1},          {0, false, 0, 1000, 1024, 1000},
        {0, false, 0, 512, 512, 512},      {0, false, 0, 513, 1024, 513},
        {512, true, 0, 1500, 1536, 1500},  {512, true, 0, 512, 512, 512},
        {512, false, 500, 100, 1024, 600}, {1024, false, 1024, 1, 1536, 1025},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.startCapacity) + (r.seekNotWrite ? " seek " : " write ") +
                     std::to_string(r.amount) + " at " + std::to_string(r.position));
        zq_ram_file_class f(nullptr, 0, 512);
        if (r.startCapacity != 0) {
            f.seek(r.startCapacity);
            ASSERT_EQ(f.get_capacity(), r.startCapacity);
        }
        f.seek(r.position);
        if (r.seekNotWrite) {
            EXPECT_EQ(f.seek(r.amount), static_cast<int>(r.amount));
        } else {
            std::string data(r.amount, 'w');
            EXPECT_EQ(f.write(data.data(), r.amount), static_cast<int>(r.amount));
            EXPECT_EQ(
                memcmp(static_cast<char*>(f.get_buffer()) + r.position, data.data(), r.amount), 0);
        }
        EXPECT_EQ(f.get_capacity(), r.capacity);
        EXPECT_EQ(f.size(), static_cast<int>(r.size));
        zq_free(f.get_buffer());
    }
}

TEST(ZqRamFile, ImpossibleGrowthIsOutOfMemory) {
    // Two steps of 2 GB would need a capacity beyond 32 bits; in 32-bit
    // arithmetic it would wrap to a small block that the write then overruns.
    zq_ram_file_class f(zq_malloc(16), 16, 0x80000000u);
    // Growth is tried once through a seek and once through a write, since both can ask for more
    // room.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0) {
                f.seek(0xFFFFFFFFu);
            } else {
                char byte = 'x';
                // This seek stays within the 16 bytes. The write then ends at 16 + 0xFFFFFFF0,
                // which is 2 to the 32nd and would wrap to 0, seeming to need no growth.
                f.seek(16);
                f.write(&byte, 0xFFFFFFF0u);  // never read: the growth fails first
            }
            FAIL() << "no error raised";
        } catch (const zq_err& e) {
            EXPECT_STREQ(e.message(), "out of memory");
        }
        // A failed growth must leave the old block and its capacity in place, because the second
        // attempt and the final zq_free still use them.
        EXPECT_EQ(f.get_capacity(), 16u);
    }
    zq_free(f.get_buffer());
}

TEST(ZqRamFile, ReadsStopAtTheHighWaterMark) {
    zq_ram_file_class f(nullptr, 0, 16);
    f.write("hello", 5);
    f.seek(1);
    char b[16];
    // Five bytes were written and one is skipped, so four come back even though the capacity is
    // 16.
    EXPECT_EQ(f.read(b, 16), 4);
    EXPECT_EQ(std::string(b, 4), "ello");
    EXPECT_EQ(f.tell(), 5);
    // The direct pointer leads into the stream's own block and is not a copy.
    EXPECT_EQ(static_cast<char*>(f.direct_pointer(1, 0, 0)),
              static_cast<char*>(f.get_buffer()) + 1);
    EXPECT_TRUE(f.release_direct_pointer(nullptr, 0));
    zq_free(f.get_buffer());
}

TEST(ZqRamFile, DuplicateSharesBytesButNotPosition) {
    char block[16] = "0123456789abcde";
    zq_ram_file_class f(block, 16, 0);
    f.seek(7);
    std::unique_ptr<zq_ram_file_class> d(f.duplicate());
    char b[3];
    // The duplicate starts at the original's position, 7, and from then on moves by itself.
    ASSERT_EQ(d->read(b, 3), 3);
    EXPECT_EQ(std::string(b, 3), "789");
    EXPECT_EQ(f.tell(), 7);
    EXPECT_EQ(d->size(), 16);
}

TEST(ZqRamFile, DuplicateOfAGrowingFileNeverGrows) {
    // If both could grow, a reallocation by one would leave the other over
    // the freed block.
    zq_ram_file_class f(nullptr, 0, 8);
    f.write("abcdefgh", 8);
    f.seek(2);
    std::unique_ptr<zq_ram_file_class> d(f.duplicate());
    EXPECT_EQ(d->get_capacity(), 8u);
    d->seek(6);
    EXPECT_EQ(d->write("XYZ", 3), 2);  // cut at the shared capacity
    EXPECT_EQ(d->seek(100), 8);
    EXPECT_EQ(d->get_buffer(), f.get_buffer());
    EXPECT_EQ(std::string(static_cast<char*>(f.get_buffer()), 8), "abcdefXY");
    // The duplicate goes before the original grows, as growth may move the block it points to. Its
    // destruction must not free that block, which f still uses.
    d.reset();
    f.seek(8);
    f.write("more", 4);  // the original still grows
    // The write ends at 8 + 4 = 12, which rounds up to two steps of 8.
    EXPECT_EQ(f.get_capacity(), 16u);
    zq_free(f.get_buffer());
}

TEST(ZqRamFile, SetBufferStartsOver) {
    zq_ram_file_class f(nullptr, 0, 4);
    f.write("ab", 2);
    // The old block is freed by hand before it is replaced, because nothing refers to it after
    // set_buffer.
    zq_free(f.get_buffer());
    char block[2];
    f.set_buffer(block, 2, 0);
    EXPECT_EQ(f.tell(), 0);
    EXPECT_EQ(f.size(), 2);
    // The step of 0 replaces the earlier step of 4, so the file no longer grows and the third byte
    // is cut.
    EXPECT_EQ(f.write("xyz", 3), 2);
}
