/*
 * Checks a buffered file laid over an inner stream: when bytes reach that stream, what a caller
 * sees meanwhile, and how a failed inner write shows up. Most cases put the buffer over an
 * InnerFile, whose contents and call count reveal what has really gone through, and whose budget
 * can make it fail. The random case compares against a second InnerFile used without a buffer. The
 * last two cases use a file on disk, with an injected write fault in one of them.
 */
#include "zqmin/memory/zq_buffered_file_class.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_fault_injection.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

// A growing memory stream that counts the calls reaching it, and that can be
// made to refuse writes beyond a byte budget (a full disk).
class InnerFile : public zq_ram_file_class {
public:
    // Starts without a block and grows in steps of 64 bytes as data arrives.
    InnerFile() : zq_ram_file_class(nullptr, 0, 64) {}
    // The memory stream leaves its block to the user, so it has to be freed here.
    ~InnerFile() override { zq_free(get_buffer()); }
    int write(const void* b, unsigned n) override {
        ++writes;
        // A write that crosses the budget is cut short, and the next one fails. With budget 6,
        // writes of 4, 4 and 4 bytes give 4, 2 and -1.
        if (budget >= 0) {
            if (budget == 0)
                return -1;
            if (n > static_cast<unsigned>(budget))
                n = static_cast<unsigned>(budget);
            budget -= static_cast<int>(n);
        }
        return zq_ram_file_class::write(b, n);
    }
    std::string contents() {
        return std::string(static_cast<const char*>(get_buffer()), static_cast<size_t>(size()));
    }
    int writes = 0;
    int budget = -1;  // negative: unlimited
};

}  // namespace

TEST(ZqBufferedFile, WritesWholeWindowsAtOnce) {
    auto* inner = new InnerFile;
    zq_buffered_file_class f(inner, 4, 0);
    EXPECT_EQ(f.write("0123456789", 10), 10);
    // With a window of 4, the 10 bytes fill two windows, which go out. The last two, "89", wait in
    // the buffer until the flush.
    EXPECT_EQ(inner->contents(), "01234567");
    f.flush();
    EXPECT_EQ(inner->contents(), "0123456789");
    f.seek(0);
    char b[16];
    EXPECT_EQ(f.read(b, 16), 10);
    EXPECT_EQ(std::string(b, 10), "0123456789");
    EXPECT_FALSE(f.failed());
}

TEST(ZqBufferedFile, ReadAfterWriteWritesOutFirst) {
    auto* inner = new InnerFile;
    inner->write("abcdef", 6);
    // The write that prepared the contents was counted too, so the count restarts here.
    inner->writes = 0;
    zq_buffered_file_class f(inner, 8, 0);
    f.seek(2);
    f.write("XY", 2);
    // The two bytes fit in the window of 8, so nothing has reached the inner stream yet.
    EXPECT_EQ(inner->writes, 0);
    f.seek(0);
    char b[6];
    // The read covers the unwritten "XY", so the buffer must go out before the inner stream is
    // read; otherwise the old "cd" would come back.
    EXPECT_EQ(f.read(b, 6), 6);
    EXPECT_EQ(std::string(b, 6), "abXYef");
    EXPECT_EQ(inner->contents(), "abXYef");
}

TEST(ZqBufferedFile, StartPositionAndSize) {
    auto* inner = new InnerFile;
    inner->write("0123456789", 10);
    zq_buffered_file_class f(inner, 4, 6);
    EXPECT_EQ(f.tell(), 6);
    EXPECT_EQ(f.size(), 10);
    // The start position 6 leaves "6789", bytes 36 37 38 39 in hex, read with the lowest byte
    // first. That uses up the file, so the next read_8 has to throw.
    EXPECT_EQ(f.read_32(), 0x39383736u);
    EXPECT_THROW(f.read_8(), zq_err);
}

// Random reads, writes and seeks through a buffered file must leave the
// inner stream exactly as the same calls made directly on a memory stream.
TEST(ZqBufferedFile, BehavesLikeDirectCalls) {
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 rng(12345);
    // A call moves at most 39 bytes, so sizes 1 to 16 are often overrun by one call, while a
    // window of 100 can gather several.
    for (uint32_t bufferSize : {1u, 3u, 4u, 16u, 100u}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("buffer " + std::to_string(bufferSize) + " round " +
                         std::to_string(round));
            auto* inner = new InnerFile;
            zq_buffered_file_class buffered(inner, bufferSize, 0);
            InnerFile model;
            for (int step = 0; step < 200; ++step) {
                // Of ten values, 0 to 3 write, 4 to 6 read, 7 and 8 seek, and 9 flushes. Lengths
                // may be 0, so empty calls are covered as well.
                int op = static_cast<int>(rng() % 10);
                if (op < 4) {
                    std::string data(rng() % 40, 0);
                    for (char& c : data)
                        c = static_cast<char>('a' + rng() % 26);
                    ASSERT_EQ(buffered.write(data.data(), static_cast<unsigned>(data.size())),
                              model.write(data.data(), static_cast<unsigned>(data.size())));
                } else if (op < 7) {
                    unsigned n = rng() % 40;
                    std::string a(n, 0), b(n, 0);
                    int ra = buffered.read(a.data(), n);
                    int rb = model.read(b.data(), n);
                    ASSERT_EQ(ra, rb);
                    ASSERT_EQ(a.substr(0, static_cast<size_t>(ra)),
                              b.substr(0, static_cast<size_t>(rb)));
                } else if (op < 9) {
                    // Stay within what was written: bytes beyond have no value.
                    unsigned target = model.size() == 0 ? 0 : rng() % (model.size() + 1);
                    ASSERT_EQ(buffered.seek(target), model.seek(target));
                } else {
                    buffered.flush();
                }
                ASSERT_EQ(buffered.tell(), model.tell());
            }
            // The last writes may still sit in the buffer, so the inner contents can be compared
            // only after a flush.
            buffered.flush();
            ASSERT_EQ(inner->contents(), model.contents());
            ASSERT_FALSE(buffered.failed());
        }
    }
}

TEST(ZqBufferedFile, FailedInnerWriteIsNeverCountedAsWritten) {
    auto* inner = new InnerFile;
    inner->budget = 6;  // the inner stream takes 6 bytes, then refuses
    zq_buffered_file_class f(inner, 4, 0);
    // Two full windows go out: 4 bytes, then 2 of the next 4.
    int n = f.write("0123456789", 10);
    EXPECT_EQ(n, 6);
    // The position must stop with the accepted bytes, 4 + 2 = 6, and not at the 10 that were
    // offered.
    EXPECT_EQ(f.tell(), 6);
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(inner->contents(), "012345");
}

TEST(ZqBufferedFile, FailedFlushIsReported) {
    auto* inner = new InnerFile;
    inner->budget = 0;
    zq_buffered_file_class f(inner, 16, 0);
    EXPECT_EQ(f.write("abc", 3), 3);  // still only in the buffer
    EXPECT_FALSE(f.failed());
    // The three bytes first meet the inner stream here, so the failure appears now although the
    // write itself reported success.
    f.flush();
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(inner->contents(), "");
}

TEST(ZqBufferedFile, OverADescriptorFile) {
    testsupport::TempDir dir;
    std::string path = dir.file("data");
    {
        // The 1000 values make 4000 bytes, which is 62 windows of 64 and 32 bytes over. There is
        // no flush call, so that rest reaches the disk when f is destroyed at the end of this
        // block.
        zq_buffered_file_class f(zq_open_file(path.c_str(), ZQ_WRITE | ZQ_TRUNCATE), 64, 0);
        for (uint32_t i = 0; i < 1000; ++i)
            f.write_32(i);
    }
    EXPECT_EQ(testsupport::readFile(path).size(), 4000u);
    zq_buffered_file_class f(zq_open_file(path.c_str(), ZQ_READ), 64, 0);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(f.read_32(), i);
    EXPECT_THROW(f.read_8(), zq_err);
}

TEST(ZqBufferedFile, DescriptorWriteFailureShowsUp) {
    testsupport::TempDir dir;
    std::string path = dir.file("data");
    zq_buffered_file_class f(zq_open_file(path.c_str(), ZQ_WRITE), 8, 0);
    // Armed after the file is open, so that the fault hits the write that the full window of 8
    // forces out.
    zq_fail_nth(zq_fault_op::write, 1);
    EXPECT_EQ(f.write("0123456789", 10), 0);
    // Cleared before the checks so that the fault setting does not carry over into later writes or
    // other tests.
    zq_clear_faults();
    EXPECT_TRUE(f.failed());
}
