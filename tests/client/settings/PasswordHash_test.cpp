// SHA-256, HMAC-SHA256 and PBKDF2 against their published vectors (FIPS 180-4
// examples, RFC 4231, RFC 7914), and the stored form of the remote-control
// password built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/settings/HmacSha256.h"
#include "client/settings/PasswordHash.h"
#include "client/settings/SecureRandom.h"
#include "client/settings/Sha256.h"

namespace {

std::string hexOf(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string sha256Hex(const std::string& data) {
    uint8_t out[Sha256::digestSize];
    Sha256::digest(data.data(), data.size(), out);
    return hexOf(out, sizeof(out));
}

struct DigestCase {
    std::string message;
    const char* digest;
};

const DigestCase fipsCases[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Runs body with the portable block function and, where the processor has
// them, with its SHA extensions.
template <typename Body>
void onEveryPath(Body body) {
    Sha256::setAccelerated(false);
    body("portable");
    if (Sha256::setAccelerated(true))
        body("accelerated");
    Sha256::setAccelerated(true);
}

TEST(Sha256, FipsVectorsInOneCall) {
    onEveryPath([](const char* path) {
        for (const DigestCase& c : fipsCases) {
            EXPECT_EQ(sha256Hex(c.message), c.digest) << path << ", length " << c.message.size();
        }
    });
}

// Feeding the same bytes in pieces of every size, across block and padding
// boundaries, must give the same digest.
TEST(Sha256, FipsVectorsInEverySplit) {
    onEveryPath([](const char* path) {
        SCOPED_TRACE(path);
        for (const DigestCase& c : fipsCases) {
            if (c.message.size() > 1000)
                continue;
            for (size_t piece = 1; piece <= c.message.size() + 1; piece++) {
                Sha256 h;
                for (size_t at = 0; at < c.message.size(); at += piece) {
                    h.update(c.message.data() + at, std::min(piece, c.message.size() - at));
                }
                uint8_t out[Sha256::digestSize];
                h.final(out);
                ASSERT_EQ(hexOf(out, sizeof(out)), c.digest) << "pieces of " << piece;
            }
        }
        Sha256 h;
        std::string block(1000, 'a');
        for (int i = 0; i < 1000; i++)
            h.update(block.data(), block.size());
        uint8_t out[Sha256::digestSize];
        h.final(out);
        EXPECT_EQ(hexOf(out, sizeof(out)), fipsCases[4].digest);
    });
}

// The two block functions agree on many lengths of varied bytes.
TEST(Sha256, PathsAgree) {
    std::string data;
    for (int i = 0; i < 3000; i++)
        data += char((i * 131 + 7) & 0xFF);
    for (size_t n = 0; n <= data.size(); n += 37) {
        Sha256::setAccelerated(false);
        std::string a = sha256Hex(data.substr(0, n));
        Sha256::setAccelerated(true);
        EXPECT_EQ(sha256Hex(data.substr(0, n)), a) << n;
    }
}

// Lengths around the padding boundary (55, 56, 63, 64, 65 bytes) against a
// reference computed once by the one-call path and the split path together.
TEST(Sha256, PaddingBoundariesAgreeBetweenPaths) {
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        std::string m(n, 'x');
        uint8_t a[32], b[32];
        Sha256::digest(m.data(), m.size(), a);
        Sha256 h;
        for (char ch : m)
            h.update(&ch, 1);
        h.final(b);
        EXPECT_EQ(hexOf(a, 32), hexOf(b, 32)) << n;
    }
    // The state starts again after final.
    Sha256 h;
    uint8_t out[32];
    h.update("zzz", 3);
    h.final(out);
    h.update("abc", 3);
    h.final(out);
    EXPECT_EQ(hexOf(out, 32), fipsCases[0].digest);
}

struct MacCase {
    std::string key;
    std::string data;
    const char* mac;
    size_t compareBytes;
};

TEST(HmacSha256, Rfc4231Vectors) {
    onEveryPath([](const char* path) {
        SCOPED_TRACE(path);
        const MacCase cases[] = {
            {std::string(20, '\x0b'), "Hi There",
             "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7", 32},
            {"Jefe", "what do ya want for nothing?",
             "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", 32},
            {std::string(20, '\xaa'), std::string(50, '\xdd'),
             "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe", 32},
            {std::string(
                 "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"
                 "\x14\x15\x16\x17\x18\x19"),
             std::string(50, '\xcd'),
             "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b", 32},
            // Test case 5 publishes only the first 128 bits.
            {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b",
             16},
            {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
             "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", 32},
            {std::string(131, '\xaa'),
             "This is a test using a larger than block-size key and a larger than block-size data. "
             "The key needs to be hashed before being used by the HMAC algorithm.",
             "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2", 32},
        };
        int n = 1;
        for (const MacCase& c : cases) {
            uint8_t out[HmacSha256::macSize];
            HmacSha256::mac(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out);
            EXPECT_EQ(hexOf(out, c.compareBytes), c.mac) << "test case " << n;
            // The same object gives the same MAC again after final.
            HmacSha256 h(c.key.data(), c.key.size());
            h.update(c.data.data(), c.data.size());
            h.final(out);
            h.update(c.data.data(), c.data.size());
            h.final(out);
            EXPECT_EQ(hexOf(out, c.compareBytes), c.mac) << "test case " << n << ", reused";
            n++;
        }
    });
}

TEST(PasswordHash, Rfc7914Pbkdf2Vectors) {
    onEveryPath([](const char* path) {
        SCOPED_TRACE(path);
        uint8_t out[64];
        PasswordHash::pbkdf2("passwd", 6, "salt", 4, 1, out, sizeof(out));
        EXPECT_EQ(hexOf(out, 64),
                  "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                  "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        PasswordHash::pbkdf2("Password", 8, "NaCl", 4, 80000, out, sizeof(out));
        EXPECT_EQ(hexOf(out, 64),
                  "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                  "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
        // A length that is not a whole number of blocks is the prefix of the longer output.
        uint8_t shortOut[40];
        PasswordHash::pbkdf2("passwd", 6, "salt", 4, 1, shortOut, sizeof(shortOut));
        EXPECT_EQ(hexOf(shortOut, 40).substr(0, 80),
                  std::string("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                              "49ca9cccf179b645"));
    });
}

TEST(PasswordHash, StoredFormWithKnownSalt) {
    uint8_t salt[16];
    for (int i = 0; i < 16; i++)
        salt[i] = uint8_t(i);
    std::string stored = PasswordHash::makeWithSalt("secret", salt, 16, 10000);
    EXPECT_EQ(stored,
              "pbkdf2-sha256$10000$000102030405060708090a0b0c0d0e0f$"
              "38898ec86290bc0f1630837c5b0b9c9546450f2929098fd1c5638b05339ef1f8");
    EXPECT_TRUE(PasswordHash::verify(stored.c_str(), "secret"));
    EXPECT_FALSE(PasswordHash::verify(stored.c_str(), "Secret"));
    EXPECT_FALSE(PasswordHash::verify(stored.c_str(), ""));
    EXPECT_FALSE(PasswordHash::verify(stored.c_str(), stored.c_str()));
}

TEST(PasswordHash, NewHashesAreSaltedAndEmptyStaysEmpty) {
    std::string a = PasswordHash::make("secret");
    std::string b = PasswordHash::make("secret");
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswordHash::isHashed(a.c_str()));
    EXPECT_EQ(a.rfind("pbkdf2-sha256$10000$", 0), 0u);
    // prefix, iterations, 32 hex digits of salt, 64 of hash
    EXPECT_EQ(a.size(), std::strlen("pbkdf2-sha256$10000$") + 32 + 1 + 64);
    EXPECT_TRUE(PasswordHash::verify(a.c_str(), "secret"));
    EXPECT_TRUE(PasswordHash::verify(b.c_str(), "secret"));
    EXPECT_EQ(PasswordHash::make(""), "");
    EXPECT_EQ(PasswordHash::make(nullptr), "");
}

// Values read from pref.met: plain passwords of older files still log in;
// damaged hashed values log nobody in.
TEST(PasswordHash, VerifyTable) {
    uint8_t salt[4] = {1, 2, 3, 4};
    std::string good = PasswordHash::makeWithSalt("pw", salt, 4, 3);
    struct Case {
        std::string stored;
        const char* candidate;
        bool accepted;
    } cases[] = {
        {"plain", "plain", true},
        {"plain", "plain2", false},
        {"plain", "plai", false},
        {"plain", "", false},
        {"", "", true},
        {good, "pw", true},
        {good, "pw ", false},
        {"pbkdf2-sha256$", "", false},
        {"pbkdf2-sha256$3$01020304$", "pw", false},
        {"pbkdf2-sha256$0" + good.substr(good.find('$', 14)), "pw", false},
        {"pbkdf2-sha256$x$01020304$00", "pw", false},
        {"pbkdf2-sha256$3$0102030$00", "pw", false},
        {"pbkdf2-sha256$3$zz$00", "pw", false},
        {"pbkdf2-sha256$99999999999$01$00", "pw", false},
        {"pbkdf2-sha256$!", "", false},
        {good.substr(0, good.size() - 2) + "00", "pw", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PasswordHash::verify(c.stored.c_str(), c.candidate), c.accepted)
            << "stored '" << c.stored << "' candidate '" << c.candidate << "'";
    }
    EXPECT_FALSE(PasswordHash::isHashed("plain"));
    EXPECT_FALSE(PasswordHash::isHashed(nullptr));
    EXPECT_TRUE(PasswordHash::isHashed("pbkdf2-sha256$x"));
}

TEST(PasswordHash, EqualConstantTime) {
    EXPECT_TRUE(PasswordHash::equalConstantTime("abcd", "abcd", 4));
    EXPECT_FALSE(PasswordHash::equalConstantTime("abcd", "abce", 4));
    EXPECT_FALSE(PasswordHash::equalConstantTime("xbcd", "abcd", 4));
    EXPECT_TRUE(PasswordHash::equalConstantTime("a", "b", 0));
}

TEST(SecureRandom, FillsWholeBuffers) {
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_TRUE(SecureRandom::fill(a, sizeof(a)));
    ASSERT_TRUE(SecureRandom::fill(b, sizeof(b)));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    uint8_t zero[64] = {};
    EXPECT_NE(std::memcmp(a, zero, sizeof(a)), 0);
}

}  // namespace
