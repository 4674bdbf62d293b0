/*
 * Checks MD4Hash as a value, as hex text, and as the digest of whole files, of single parts and of
 * byte ranges of a stream. Most digest tests take bytes from content(), run them through hashFile,
 * hashPart or compute, and compare the result with reference() over the same bytes. TrickleFile
 * stands in for a stream with short or failing reads, and PartList owns the part digests that
 * hashFile puts in its list. Several tests also check that a call that fails leaves the hash as it
 * was.
 */
#include "framework/MD4Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/MD4.h"
#include "framework/containers/LL.h"
#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"

#ifdef TARNWICK_HAVE_LIBCRYPTO
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md4.h>
#endif

using namespace testsupport;

namespace {

// 250 blocks of 38,912 bytes, so the tests that pass 250 to hashFile get parts of this size.
constexpr size_t partSize = 9728000;
const char* const emptyDigest = "31d6cfe0d16ae931b73c59d7e0c089c0";

// The characters are copied into the std::string while the object that toString returned is still
// alive.
std::string text(const MD4Hash& h) {
    return h.toString().get();
}

// Deterministic bytes that differ from block to block.
std::string content(size_t size) {
    std::string data(size, '\0');
    // The start value is fixed, so a shorter content is the beginning of a longer one and every
    // run sees the same bytes.
    uint32_t x = 88172645u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

// An independent digest of a byte range: libcrypto's where it is linked,
// otherwise the digest function alone in one call.
MD4Hash reference(const std::string& data) {
    MD4Hash h;
#ifdef TARNWICK_HAVE_LIBCRYPTO
    MD4(reinterpret_cast<const unsigned char*>(data.data()), data.size(), h.bytes);
#else
    MD4Context context;
    md4Init(&context);
    // One call takes the whole range, so a mistake in how the tested code splits its reads into
    // blocks or parts shows up as a different digest.
    md4Update(&context, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    md4Final(h.bytes, &context);
#endif
    return h;
}

// Holds the part digests that hashFile hands out, and frees them.
struct PartList {
    LL list;
    ~PartList() {
        while (void* v = list.removeAt(0)) {
            // The list hands back void pointers, so the cast is needed for delete to free an
            // MD4Hash.
            delete static_cast<MD4Hash*>(v);
        }
    }
    std::vector<MD4Hash> digests() {
        std::vector<MD4Hash> out;
        LLNode* cursor = nullptr;
        while (void* v = LL::iterate(&list, &cursor)) {
            out.push_back(*static_cast<MD4Hash*>(v));
        }
        return out;
    }
};

// A stream over a string that hands out at most `chunk` bytes per read and
// fails every read once `failAt` bytes have been read.
class TrickleFile : public zq_file {
public:
    TrickleFile(std::string data, unsigned chunk, size_t failAt = std::string::npos)
        : data_(std::move(data)), chunk_(chunk), failAt_(failAt) {}
    int read(void* buffer, unsigned length) override {
        // The check comes before the read, so a read that starts below failAt_ may run past it and
        // still succeed; the next one fails.
        if (pos_ >= failAt_) {
            return -1;
        }
        // At the end of the data this is 0, the end of the stream. The subtraction cannot wrap,
        // because read and seek both keep pos_ within the size.
        size_t n = std::min<size_t>({length, chunk_, data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    int write(const void*, unsigned) override { return -1; }
    int seek(unsigned position) override {
        pos_ = std::min<size_t>(position, data_.size());
        return static_cast<int>(pos_);
    }
    int size() override { return static_cast<int>(data_.size()); }
    int tell() override { return static_cast<int>(pos_); }

private:
    std::string data_;
    unsigned chunk_;
    size_t failAt_;
    size_t pos_ = 0;
};

}  // namespace

TEST(MD4Hash, MadeZeroAndComparedByAllSixteenBytes) {
    MD4Hash a, b;
    EXPECT_EQ(text(a), std::string(32, '0'));
    EXPECT_TRUE(a == b);
    // Only the last byte differs, so a comparison that stops short of 16 bytes would fail here.
    b.bytes[15] = 1;
    EXPECT_FALSE(a == b);
    a.set(&b);
    EXPECT_TRUE(a == b);
}

TEST(MD4Hash, HexTextBothWays) {
    struct Case {
        const char* in;
        bool ok;
    } cases[] = {
        {"0123456789abcdef0123456789ABCDEF", true},
        {"0123456789ABCDEF0123456789abcdef", true},
        {"0123456789abcdef0123456789abcde", false},    // 31 characters
        {"0123456789abcdef0123456789abcdef0", false},  // 33 characters
        {"0123456789abcdef0123456789abcdeg", false},   // not a hex digit
        {"", false},
    };
    for (const Case& c : cases) {
        MD4Hash h;
        // A marker that a rejected text must leave in place; it shows whether fromString writes
        // before it has checked the whole input.
        h.bytes[0] = 0x77;
        EXPECT_EQ(h.fromString(c.in), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(text(h), "0123456789abcdef0123456789abcdef") << c.in;
        } else {
            EXPECT_EQ(h.bytes[0], 0x77) << "changed by " << c.in;
        }
    }
    MD4Hash h;
    EXPECT_FALSE(h.fromString(nullptr));
}

TEST(MD4Hash, PartCountTableOnGeneratedFiles) {
    // Size, number of part digests in the list (0 for a one-part file).
    struct Case {
        size_t size;
        size_t parts;
    } cases[] = {
        {0, 0}, {partSize - 1, 0}, {partSize, 2}, {partSize + 1, 2}, {2 * partSize, 3},
    };
    TempDir dir;
    // Built once at the largest size; each case below takes its first bytes from it.
    const std::string all = content(2 * partSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = all.substr(0, c.size);
        const std::string path = dir.file("f" + std::to_string(c.size));
        writeFile(path, data);

        MD4Hash fileHash;
        PartList parts;
        ASSERT_TRUE(fileHash.hashFile(path.c_str(), 250, &parts.list));
        std::vector<MD4Hash> got = parts.digests();
        ASSERT_EQ(got.size(), c.parts);

        // A one-part file has the digest of its data as its hash, with no second digest over the
        // part digests.
        if (c.parts == 0) {
            EXPECT_EQ(fileHash, reference(data));
            continue;
        }
        std::string joined;
        for (size_t i = 0; i < got.size(); ++i) {
            // For a file of exactly partSize bytes, part 1 starts at 9,728,000, the end of the
            // data, and the piece is empty. The min keeps substr from throwing if a start lies
            // past the end.
            const std::string piece = data.substr(std::min(i * partSize, data.size()), partSize);
            EXPECT_EQ(got[i], reference(piece)) << "part " << i;
            // The file hash is taken over the raw 16 bytes of each digest in part order, not over
            // their hex text.
            joined.append(reinterpret_cast<const char*>(got[i].bytes), 16);
        }
        // A size that is a whole number of parts ends with the digest of nothing.
        if (c.size % partSize == 0) {
            EXPECT_EQ(text(got.back()), emptyDigest);
        }
        EXPECT_EQ(fileHash, reference(joined));
    }
}

TEST(MD4Hash, EmptyFileHasTheDigestOfNothing) {
    TempDir dir;
    writeFile(dir.file("empty"), "");
    MD4Hash h;
    PartList parts;
    ASSERT_TRUE(h.hashFile(dir.file("empty").c_str(), 250, &parts.list));
    EXPECT_EQ(text(h), emptyDigest);
    EXPECT_EQ(parts.list.count(), 0);
}

TEST(MD4Hash, PartsFallOnBlockBoundariesWhateverTheReadsReturn) {
    // Small parts of 3 blocks keep the data short; a stream that hands out
    // 1,000 bytes per read must give the same digests as whole-block reads.
    const std::string data = content(3 * 38912 + 500);
    // 1,000 does not divide 38,912: after 38 full reads a block still lacks 912 bytes, so hashPart
    // has to gather short reads without running into the next block.
    TrickleFile trickle(data, 1000);
    MD4Hash first, second;
    EXPECT_EQ(first.hashPart(&trickle, 3), MD4Hash::PartEnd::more);
    EXPECT_EQ(first, reference(data.substr(0, 3 * 38912)));
    // The second call goes on where the first left the stream, at byte 116,736, and finds the last
    // 500 bytes.
    EXPECT_EQ(second.hashPart(&trickle, 3), MD4Hash::PartEnd::last);
    EXPECT_EQ(second, reference(data.substr(3 * 38912)));
}

TEST(MD4Hash, ReadFailureIsNotAHash) {
    // With full reads of 38,912 the position goes 0, 38,912, 77,824, and the third read fails
    // although the data runs to 100,000. The bytes already read must not pass for a short last
    // part.
    TrickleFile failing(content(100000), 38912, 50000);
    MD4Hash h;
    EXPECT_EQ(h.hashPart(&failing, 250), MD4Hash::PartEnd::failed);

    // A directory opens but cannot be read: no hash, nothing in the list.
    TempDir dir;
    MD4Hash fileHash;
    PartList parts;
    EXPECT_FALSE(fileHash.hashFile(dir.path().c_str(), 250, &parts.list));
    EXPECT_EQ(parts.list.count(), 0);
    EXPECT_FALSE(fileHash.hashFile(dir.file("missing").c_str(), 250, &parts.list));
    // Neither failed call has written to the hash, which still has the zeros it was made with.
    EXPECT_EQ(text(fileHash), std::string(32, '0'));
}

TEST(MD4Hash, ComputeOverRangesOfAStream) {
    std::string data = content(partSize + 1000);
    zq_ram_file_class file(data.data(), static_cast<uint32_t>(data.size()), 0);

    MD4Hash whole;
    ASSERT_TRUE(whole.compute(&file, 0, partSize));
    EXPECT_EQ(whole, reference(data.substr(0, partSize)));

    MD4Hash middle;
    // The end is exclusive, so 17 to 100,017 covers 100,000 bytes. The stream stands elsewhere
    // after the call before, so compute must seek to the start itself.
    ASSERT_TRUE(middle.compute(&file, 17, 100017));
    EXPECT_EQ(middle, reference(data.substr(17, 100000)));

    MD4Hash empty;
    ASSERT_TRUE(empty.compute(&file, 5, 5));
    EXPECT_EQ(text(empty), emptyDigest);

    MD4Hash untouched;
    // The data has partSize + 1,000 bytes, so this range ends just one byte too far.
    EXPECT_FALSE(untouched.compute(&file, partSize, partSize + 1001));  // past the end
    EXPECT_FALSE(untouched.compute(&file, 10, 5));                      // end before start
    EXPECT_EQ(text(untouched), std::string(32, '0'));

    // A stream that hands out small reads still gives the range's digest.
    TrickleFile trickle(data.substr(0, 200000), 999);
    MD4Hash trickled;
    ASSERT_TRUE(trickled.compute(&trickle, 3, 199000));
    EXPECT_EQ(trickled, reference(data.substr(3, 198997)));
}

TEST(MD4Hash, ComputeAsksBeforeEveryBlockAndStopsAtOnceWhenToldTo) {
    std::string data = content(partSize);
    // The range from 100 to partSize takes 250 blocks, the last one short, so 249 refuses just
    // before the final block and 0 before the first.
    for (int allowed : {0, 1, 7, 249}) {
        SCOPED_TRACE(allowed);
        zq_ram_file_class file(data.data(), static_cast<uint32_t>(data.size()), 0);
        int asked = 0;
        MD4Hash cut;
        // The counter grows on the refusing call too: with 7 allowed, the eighth call says no and
        // asked ends at 8.
        EXPECT_FALSE(cut.compute(&file, 100, partSize, [&] { return asked++ < allowed; }));
        // Asked once more than it read; not one block read after the no.
        EXPECT_EQ(asked, allowed + 1);
        // With 7 allowed this is 100 + 272,384 = 272,484. With 0 allowed it is 100, so the seek
        // comes before the first question.
        EXPECT_EQ(file.tell(), 100 + allowed * 38912);
        EXPECT_EQ(text(cut), std::string(32, '0'));
    }
    zq_ram_file_class file(data.data(), static_cast<uint32_t>(data.size()), 0);
    MD4Hash whole;
    ASSERT_TRUE(whole.compute(&file, 100, partSize, [] { return true; }));
    EXPECT_EQ(whole, reference(data.substr(100)));
}

TEST(MD4Hash, ComputeOfTheFirstPartEqualsTheFirstPartDigest) {
    TempDir dir;
    // The 10 extra bytes make a second part; a file shorter than one part would leave the list
    // empty, and at(0) below would throw.
    const std::string data = content(partSize + 10);
    writeFile(dir.file("f"), data);
    MD4Hash fileHash;
    PartList parts;
    ASSERT_TRUE(fileHash.hashFile(dir.file("f").c_str(), 250, &parts.list));
    std::unique_ptr<zq_file> file(zq_open_file(dir.file("f").c_str(), ZQ_READ));
    ASSERT_TRUE(file);
    MD4Hash first;
    ASSERT_TRUE(first.compute(file.get(), 0, partSize));
    EXPECT_EQ(first, parts.digests().at(0));
}
