/*
 * Tests the number and block helpers that zq_file builds on a stream's own read and write. Reads
 * go through small streams defined here that deliver one byte at a time or fail; writes go to a
 * memory file whose bytes or counts are then checked. Errors are caught by errorOf and compared by
 * message.
 */
#include "zqmin/file/zq_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using testsupport::bytes;
using testsupport::hex;

namespace {

// A stream that hands out at most one byte per read call, as a socket may.
class TrickleFile : public zq_file {
public:
    explicit TrickleFile(std::string data) : data_(std::move(data)) {}
    int read(void* buffer, unsigned length) override {
        if (length == 0 || pos_ >= data_.size())
            return 0;
        static_cast<char*>(buffer)[0] = data_[pos_++];
        // Counts only the reads that delivered a byte, not those at the end of the data.
        ++calls;
        return 1;
    }
    int write(const void*, unsigned) override { return -1; }
    // A position past the end is accepted; read then returns 0.
    int seek(unsigned p) override { return static_cast<int>(pos_ = p); }
    int size() override { return static_cast<int>(data_.size()); }
    int tell() override { return static_cast<int>(pos_); }
    int calls = 0;

private:
    std::string data_;
    size_t pos_ = 0;
};

// A stream whose reads fail as a broken descriptor does.
class FailingFile : public TrickleFile {
public:
    FailingFile() : TrickleFile("") {}
    int read(void*, unsigned) override { return -1; }
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const zq_err& e) {
        return e.message();
    }
    // A distinct text makes a missing error show up as a mismatch in the caller's comparison.
    return "(no error)";
}

}  // namespace

TEST(ZqFile, LittleEndianReads) {
    TrickleFile f(bytes({0x34, 0x12, 1, 2, 3, 4, 0xAB, 0x00, 0x00, 0xC0, 0x3F}));
    // The low byte comes first: 0x34, 0x12 is 0x1234, or 4660, and 1, 2, 3, 4 is 0x04030201, or
    // 67305985.
    EXPECT_EQ(f.read_16(), 4660);
    EXPECT_EQ(f.read_32(), 67305985u);
    EXPECT_EQ(f.read_8(), 0xAB);
    // The last four bytes form 0x3FC00000, which is 1.5 as an IEEE single.
    EXPECT_EQ(f.read_float(), 1.5f);
}

TEST(ZqFile, LittleEndianWrites) {
    zq_ram_file_class f(nullptr, 0, 64);
    EXPECT_EQ(f.write_32(67305985u), 4);
    EXPECT_EQ(f.write_16(0x1234), 2);
    EXPECT_EQ(f.write_8(0xFE), 1);
    EXPECT_EQ(f.write_32(0xFFFFFFFFu), 4);
    std::string out(static_cast<const char*>(f.get_buffer()), static_cast<size_t>(f.size()));
    EXPECT_EQ(hex(out), "01 02 03 04 34 12 fe ff ff ff ff");
    // The file was given no buffer of its own, so the one it provided is released here.
    zq_free(f.get_buffer());
}

TEST(ZqFile, WriteHelpersReturnShortCounts) {
    char block[3];
    // Three bytes of room: the first write takes two, the second gets one of its four, and the
    // third gets none.
    zq_ram_file_class f(block, sizeof block, 0);
    EXPECT_EQ(f.write_16(1), 2);
    EXPECT_EQ(f.write_32(1), 1);  // cut at the capacity; no error is raised
    EXPECT_EQ(f.write_8(1), 0);
}

TEST(ZqFile, ShortReadsRaiseTheirOwnErrors) {
    struct Row {
        std::string data;
        std::function<void(zq_file*)> op;
        const char* error;
    } rows[] = {
        {"", [](zq_file* f) { f->read_8(); }, "read_8 error"},
        {bytes({1}), [](zq_file* f) { f->read_16(); }, "read_16 error"},
        {bytes({1, 2, 3}), [](zq_file* f) { f->read_32(); }, "read_32 error"},
        {bytes({1, 2, 3}), [](zq_file* f) { f->read_float(); }, "read_32 error"},
        {bytes({1, 2}),
         [](zq_file* f) {
             char b[3];
             f->readAll(b, 3);
         },
         "readAll error"},
    };
    // The read_float row expects the read_32 message, because a short float is reported as a
    // failed 32-bit read.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        TrickleFile f(r.data);
        EXPECT_EQ(errorOf([&] { r.op(&f); }), r.error);
        const char* file = nullptr;
        int line = 0;
        zq_get_error_location(&file, &line);
        // strstr must not be given a null pointer, so the test stops here if no location was
        // recorded.
        ASSERT_NE(file, nullptr);
        EXPECT_NE(strstr(file, "zq_file.cpp"), nullptr) << file;
        EXPECT_GT(line, 0);
    }
    // A read result of -1 must raise the same error as a short stream, not be added to the count
    // or retried forever.
    FailingFile broken;
    EXPECT_EQ(errorOf([&] {
                  char b[2];
                  broken.readAll(b, 2);
              }),
              "readAll error");
}

TEST(ZqFile, ReadAllCollectsTrickledBytes) {
    TrickleFile f("abcdefgh");
    char b[8];
    f.readAll(b, 8);
    EXPECT_EQ(std::string(b, 8), "abcdefgh");
    // Eight one-byte reads show that readAll keeps asking after a short read.
    EXPECT_EQ(f.calls, 8);
    f.readAll(b, 0);  // nothing wanted, nothing read, no error
}

TEST(ZqFile, BaseHasNoDirectAccess) {
    TrickleFile f("x");
    // A stream that does not override direct access gets the base answers, null and false.
    EXPECT_EQ(f.direct_pointer(0, 1, 0), nullptr);
    EXPECT_FALSE(f.release_direct_pointer(nullptr, 0));
}
