/*
 * Checks the MD4 functions against known digests by feeding messages through init, update and
 * final, and comparing the result as lowercase hex text. A digest must not depend on how a message
 * is cut into updates, so the same message goes in whole, split in two or three, and byte by byte.
 * Where libcrypto is available, its one-shot MD4 gives a second opinion on generated data. The
 * remaining tests cover the wiped context, the file helper and the printed lines.
 */
#include "framework/MD4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

#ifdef TARNWICK_HAVE_LIBCRYPTO
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md4.h>
#endif

using namespace testsupport;

namespace {

std::string hexDigest(const unsigned char digest[16]) {
    // Two digits for each of 16 bytes and the terminator make 33. Every snprintf also writes a
    // terminator, which the next round overwrites; the last one lands in text[32].
    char text[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    return text;
}

// Feeds the pieces one after the other into one context.
std::string digestOfPieces(const std::vector<std::string>& pieces) {
    MD4Context context;
    md4Init(&context);
    // Empty pieces are passed on as updates of length 0, and an empty list goes straight from init
    // to final.
    for (const std::string& piece : pieces) {
        md4Update(&context, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    }
    unsigned char digest[16];
    md4Final(digest, &context);
    return hexDigest(digest);
}

// The digest is in lowercase because hexDigest prints with %02x and the two are compared as text.
struct Vector {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1320, appendix A.5.
const Vector rfcSuite[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

}  // namespace

TEST(MD4, RfcSuiteInOnePieceAndInEveryTwoWaySplit) {
    for (const Vector& v : rfcSuite) {
        const std::string m = v.message;
        SCOPED_TRACE(m);
        EXPECT_EQ(digestOfPieces({m}), v.digest);
        // Both ends are included, so one piece may be empty: "abc" is cut at 0, 1, 2 and 3.
        for (size_t cut = 0; cut <= m.size(); ++cut) {
            EXPECT_EQ(digestOfPieces({m.substr(0, cut), m.substr(cut)}), v.digest)
                << "cut at " << cut;
        }
    }
}

TEST(MD4, RfcSuiteInEveryThreeWaySplitAndByteByByte) {
    for (const Vector& v : rfcSuite) {
        const std::string m = v.message;
        SCOPED_TRACE(m);
        for (size_t i = 0; i <= m.size(); ++i) {
            // Starting j at i allows an empty middle piece. The 80-character message gives 81 * 82
            // / 2 = 3321 splits.
            for (size_t j = i; j <= m.size(); ++j) {
                ASSERT_EQ(digestOfPieces({m.substr(0, i), m.substr(i, j - i), m.substr(j)}),
                          v.digest)
                    << "cuts at " << i << " and " << j;
            }
        }
        // For the empty message this list stays empty, so no update happens at all.
        std::vector<std::string> bytes;
        for (char c : m) {
            bytes.emplace_back(1, c);
        }
        EXPECT_EQ(digestOfPieces(bytes), v.digest);
    }
}

TEST(MD4, PaddingBoundariesAroundOneAndTwoBlocks) {
    // Lengths 55, 56 and 63, 64 are where the padding takes one more block;
    // an unaligned start makes the transform read words across alignments.
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // The cast keeps the low eight bits; as 7 is odd, the values repeat only after 256 bytes.
        data[i] = static_cast<char>(i * 7 + 1);
    }
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 129u}) {
        for (size_t offset : {0u, 1u, 3u}) {
            // The furthest end is 3 + 129 = 132, well inside the 300 bytes, so substr never
            // shortens a message.
            const std::string m = data.substr(offset, length);
            // Five bytes do not fill a 64-byte block, so the second update has to continue a
            // partly filled one.
            std::string cutEarly = digestOfPieces({m.substr(0, 5), m.substr(5)});
            EXPECT_EQ(digestOfPieces({m}), cutEarly) << length << " at " << offset;
#ifdef TARNWICK_HAVE_LIBCRYPTO
            unsigned char reference[16];
            MD4(reinterpret_cast<const unsigned char*>(m.data()), m.size(), reference);
            EXPECT_EQ(digestOfPieces({m}), hexDigest(reference)) << length << " at " << offset;
#endif
        }
    }
}

#ifdef TARNWICK_HAVE_LIBCRYPTO
TEST(MD4, AgreesWithLibcryptoOnRandomMessagesInRandomPieces) {
    // The fixed seed gives the same messages and cuts in every run, so a failure can be repeated.
    std::mt19937 random(1320);
    for (int round = 0; round < 200; ++round) {
        std::string m(random() % 5000, '\0');
        for (char& c : m) {
            c = static_cast<char>(random());
        }
        std::vector<std::string> pieces;
        for (size_t at = 0; at < m.size();) {
            // A draw of 0 adds an empty piece and leaves the position where it is; the loop then
            // draws again.
            const size_t n = std::min<size_t>(m.size() - at, random() % 300);
            pieces.push_back(m.substr(at, n));
            at += n;
        }
        unsigned char reference[16];
        MD4(reinterpret_cast<const unsigned char*>(m.data()), m.size(), reference);
        ASSERT_EQ(digestOfPieces(pieces), hexDigest(reference)) << "length " << m.size();
    }
}
#endif

TEST(MD4, FinalWipesTheContext) {
    MD4Context context;
    md4Init(&context);
    md4Update(&context, reinterpret_cast<const unsigned char*>("secret"), 6);
    unsigned char digest[16];
    md4Final(digest, &context);
    // The comparison covers every byte of the object, so neither buffered message bytes nor
    // chaining state may remain after md4Final.
    const MD4Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
}

TEST(MD4, WholeFileHelperAndMissingFile) {
    TempDir dir;
    // 77841 bytes, which is 1216 whole 64-byte blocks and 17 bytes over, so the file does not end
    // on a block boundary.
    std::string content(38912 * 2 + 17, 'x');
    writeFile(dir.file("f"), content);
    unsigned char digest[16];
    ASSERT_TRUE(md4HashFile(digest, dir.file("f").c_str()));
    EXPECT_EQ(hexDigest(digest), digestOfPieces({content}));
    EXPECT_FALSE(md4HashFile(digest, dir.file("missing").c_str()));
}

TEST(MD4, PrintHelpersWriteTheirLinesToStandardOutput) {
    TempDir dir;
    writeFile(dir.file("abc"), "abc");
    // Output is held back from here until GetCapturedStdout, so the three calls must stand between
    // the two.
    testing::internal::CaptureStdout();
    md4PrintString("abc");
    md4PrintFile(dir.file("abc").c_str());
    md4PrintFile(dir.file("none").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The file holds the same three bytes as the string, hence the equal digests. The path that
    // cannot be opened is printed without quotes, on standard output too.
    EXPECT_EQ(out,
              "MD4 (\"abc\") = a448017aaf21d8525fc10ae87aa6729d\n"
              "MD4 (\"" +
                  dir.file("abc") + "\") = a448017aaf21d8525fc10ae87aa6729d\n" + dir.file("none") +
                  " can't be opened\n");
}
