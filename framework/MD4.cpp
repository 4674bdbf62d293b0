#include "framework/MD4.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Words are little-endian in the message; a memcpy load is a single move on
// x86-64 and is safe at any alignment.
inline uint32_t loadWord(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void storeWord(unsigned char* p, uint32_t w) {
    std::memcpy(p, &w, 4);
}

inline uint32_t rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// Round 1: F(x, y, z) = (x & y) | (~x & z), written with one operation less.
template <int S>
inline void ff(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) {
    a = rotl(a + ((((c ^ d) & b) ^ d)) + x, S);
}

// Round 2: the majority G(x, y, z) = (x & y) | (x & z) | (y & z), taken as
// (y & z) | (x & (y ^ z)). The two terms never share a set bit, so adding them
// is the same as or-ing them; only the second waits for the word computed by
// the step before.
template <int S>
inline void gg(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) {
    a = rotl(a + x + 0x5a827999u + (c & d) + ((c ^ d) & b), S);
}

// Round 3: H(x, y, z) = x ^ y ^ z.
template <int S>
inline void hh(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) {
    a = rotl(a + (b ^ c ^ d) + x + 0x6ed9eba1u, S);
}

// Runs the block transform over `blocks` consecutive 64-byte blocks.
void md4Blocks(uint32_t state[4], const unsigned char* p, size_t blocks) {
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    for (; blocks != 0; --blocks, p += 64) {
        const uint32_t x0 = loadWord(p), x1 = loadWord(p + 4), x2 = loadWord(p + 8),
                       x3 = loadWord(p + 12), x4 = loadWord(p + 16), x5 = loadWord(p + 20),
                       x6 = loadWord(p + 24), x7 = loadWord(p + 28), x8 = loadWord(p + 32),
                       x9 = loadWord(p + 36), x10 = loadWord(p + 40), x11 = loadWord(p + 44),
                       x12 = loadWord(p + 48), x13 = loadWord(p + 52), x14 = loadWord(p + 56),
                       x15 = loadWord(p + 60);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        ff<3>(a, b, c, d, x0);
        ff<7>(d, a, b, c, x1);
        ff<11>(c, d, a, b, x2);
        ff<19>(b, c, d, a, x3);
        ff<3>(a, b, c, d, x4);
        ff<7>(d, a, b, c, x5);
        ff<11>(c, d, a, b, x6);
        ff<19>(b, c, d, a, x7);
        ff<3>(a, b, c, d, x8);
        ff<7>(d, a, b, c, x9);
        ff<11>(c, d, a, b, x10);
        ff<19>(b, c, d, a, x11);
        ff<3>(a, b, c, d, x12);
        ff<7>(d, a, b, c, x13);
        ff<11>(c, d, a, b, x14);
        ff<19>(b, c, d, a, x15);

        gg<3>(a, b, c, d, x0);
        gg<5>(d, a, b, c, x4);
        gg<9>(c, d, a, b, x8);
        gg<13>(b, c, d, a, x12);
        gg<3>(a, b, c, d, x1);
        gg<5>(d, a, b, c, x5);
        gg<9>(c, d, a, b, x9);
        gg<13>(b, c, d, a, x13);
        gg<3>(a, b, c, d, x2);
        gg<5>(d, a, b, c, x6);
        gg<9>(c, d, a, b, x10);
        gg<13>(b, c, d, a, x14);
        gg<3>(a, b, c, d, x3);
        gg<5>(d, a, b, c, x7);
        gg<9>(c, d, a, b, x11);
        gg<13>(b, c, d, a, x15);

        hh<3>(a, b, c, d, x0);
        hh<9>(d, a, b, c, x8);
        hh<11>(c, d, a, b, x4);
        hh<15>(b, c, d, a, x12);
        hh<3>(a, b, c, d, x2);
        hh<9>(d, a, b, c, x10);
        hh<11>(c, d, a, b, x6);
        hh<15>(b, c, d, a, x14);
        hh<3>(a, b, c, d, x1);
        hh<9>(d, a, b, c, x9);
        hh<11>(c, d, a, b, x5);
        hh<15>(b, c, d, a, x13);
        hh<3>(a, b, c, d, x3);
        hh<9>(d, a, b, c, x11);
        hh<11>(c, d, a, b, x7);
        hh<15>(b, c, d, a, x15);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace

void md4Init(MD4Context* context) {
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
}

void md4Update(MD4Context* context, const unsigned char* bytes, size_t length) {
    if (length == 0) {
        return;
    }
    const size_t held = (context->count[0] >> 3) & 0x3F;

    // The bit count is 64 bits wide, kept as two words.
    const uint64_t bits = ((static_cast<uint64_t>(context->count[1]) << 32) | context->count[0]) +
                          (static_cast<uint64_t>(length) << 3);
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);

    if (held != 0) {
        const size_t room = 64 - held;
        if (length < room) {
            std::memcpy(context->buffer + held, bytes, length);
            return;
        }
        std::memcpy(context->buffer + held, bytes, room);
        md4Blocks(context->state, context->buffer, 1);
        bytes += room;
        length -= room;
    }
    // Whole blocks are transformed where they lie, without a copy.
    const size_t blocks = length / 64;
    if (blocks != 0) {
        md4Blocks(context->state, bytes, blocks);
        bytes += blocks * 64;
        length -= blocks * 64;
    }
    if (length != 0) {
        std::memcpy(context->buffer, bytes, length);
    }
}

void md4Final(unsigned char digest[16], MD4Context* context) {
    unsigned char lengthBytes[8];
    storeWord(lengthBytes, context->count[0]);
    storeWord(lengthBytes + 4, context->count[1]);

    // Pad with a one bit and zeros to 56 bytes modulo 64, then the bit count.
    static const unsigned char padding[64] = {0x80};
    const size_t held = (context->count[0] >> 3) & 0x3F;
    const size_t padLength = held < 56 ? 56 - held : 120 - held;
    md4Update(context, padding, padLength);
    md4Update(context, lengthBytes, 8);

    for (int i = 0; i < 4; ++i) {
        storeWord(digest + 4 * i, context->state[i]);
    }
    // A finished context holds nothing of the message any more.
    std::memset(context, 0, sizeof(*context));
}

void md4PrintDigest(const unsigned char digest[16]) {
    char text[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    std::fputs(text, stdout);
}

namespace {

// One whole line per call, flushed, so it keeps its place among the other
// output of the program.
void printDigestLine(const char* what, const unsigned char digest[16]) {
    std::printf("MD4 (\"%s\") = ", what);
    md4PrintDigest(digest);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace

void md4PrintString(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    MD4Context context;
    unsigned char digest[16];
    md4Init(&context);
    md4Update(&context, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    md4Final(digest, &context);
    printDigestLine(text, digest);
}

bool md4HashFile(unsigned char digest[16], const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    constexpr size_t blockSize = 38912;
    auto block = std::make_unique<unsigned char[]>(blockSize);
    MD4Context context;
    md4Init(&context);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, block.get(), blockSize);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;  // a digest of part of the file would be a wrong answer
            break;
        }
        if (n == 0) {
            break;
        }
        md4Update(&context, block.get(), static_cast<size_t>(n));
    }
    ::close(fd);
    md4Final(digest, &context);
    return ok;
}

void md4PrintFile(const char* path) {
    unsigned char digest[16];
    if (!md4HashFile(digest, path)) {
        std::printf("%s can't be opened\n", path);
        std::fflush(stdout);
        return;
    }
    printDigestLine(path, digest);
}
