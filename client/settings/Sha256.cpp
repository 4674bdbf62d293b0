/*
 * Turns a byte stream into a SHA-256 digest, 64 bytes at a time. update passes whole blocks to
 * transform and keeps the remainder in buffer_; final pads that remainder, writes the state out
 * big-endian and resets the object for reuse. transform runs on the processor's SHA instructions
 * or in portable C++, as one process-wide flag says at each block. Both paths leave the same
 * state_, so the flag may change in the middle of a digest. An object has no lock, so threads must
 * not share one without their own.
 */
#include "client/settings/Sha256.h"

#include <strings.h>

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t initialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Overwrites memory in a way the optimiser may not drop: the state held key
// material derived from a password.
void wipe(void* p, size_t n) {
    explicit_bzero(p, n);
}

}  // namespace

Sha256::Sha256() {
    reset();
}

Sha256::~Sha256() {
    wipe(this, sizeof(*this));
}

void Sha256::reset() {
    std::memcpy(state_, initialState, sizeof(state_));
    bitCount_ = 0;
    buffered_ = 0;
}

// The processor's SHA extensions compute four rounds per two instructions;
// the remote-control login derives its key on the socket-loop thread, so the
// accelerated path keeps a login to a few milliseconds where it exists.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

bool cpuHasShaExtensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    // Leaf 7 is divided into subleaves, so the subleaf (0) must be given; the call fails where the
    // processor has no such leaf.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    bool sha = (b >> 29) & 1;
    return ssse3 && sse41 && sha;
}

// The target attribute allows these instructions in this function alone, so the rest still runs on
// processors without them. Call it only once cpuHasShaExtensions has returned true.
__attribute__((target("sha,sse4.1,ssse3"))) void transformSha(uint32_t state[8],
                                                              const uint8_t block[64]) {
    // Reverses the bytes within each 32-bit word, as SHA-256 reads words big-endian: bytes 61 62
    // 63 80 become 0x61626380.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);          // EFGH
    // The round instruction wants the state split as ABEF and CDGH, not in the ABCD and EFGH order
    // of state_.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
    const __m128i abefSave = state0, cdghSave = state1;

    __m128i m[4];
    for (int i = 0; i < 4; i++) {
        m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)),
                                byteSwap);
    }
    // Each pass does rounds 4g to 4g+3, with cur holding their four message words. An instruction
    // does two rounds and yields the new ABEF, while the old ABEF serves as the next CDGH; so
    // state1 and state0 swap roles and nothing is moved.
    for (int g = 0; g < 16; g++) {
        __m128i& cur = m[g & 3];
        __m128i msg = _mm_add_epi32(
            cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&roundConstants[4 * g])));
        state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
        // Completes the four words of the next pass by adding the words seven back and the sigma1
        // terms: g = 3 yields words 16 to 19 and g = 14 the last, 60 to 63.
        if (g >= 3 && g <= 14) {
            __m128i& next = m[(g + 1) & 3];
            next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(g + 3) & 3], 4));
            next = _mm_sha256msg2_epu32(next, cur);
        }
        // The instruction reads only the low two words, so the upper two are brought down for the
        // second pair of rounds.
        msg = _mm_shuffle_epi32(msg, 0x0E);
        state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        // Begins the words used three passes later, overwriting prev. It must follow the step
        // above, which still reads prev's plain words.
        if (g >= 1 && g <= 12) {
            __m128i& prev = m[(g + 3) & 3];
            prev = _mm_sha256msg1_epu32(prev, cur);
        }
    }
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
    tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

}  // namespace
#define SHA256_HAVE_EXTENSIONS 1
#else
namespace {
bool cpuHasShaExtensions() {
    return false;
}
}  // namespace
#endif

namespace {
std::atomic<bool> useExtensions{cpuHasShaExtensions()};
}  // namespace

bool Sha256::setAccelerated(bool allowed) {
    bool available = cpuHasShaExtensions();
    // Without the second condition a caller could send transform into instructions the processor
    // lacks.
    useExtensions = allowed && available;
    return useExtensions;
}

// One round; the eight working variables rotate by renaming instead of
// moving, and the message schedule is kept as a ring of 16 words.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                 \
    do {                                                                                        \
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +     \
                      roundConstants[i] + w[(i)&15];                                            \
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c)); \
        d += t1;                                                                                \
        h = t1 + t2;                                                                            \
    } while (0)

// Slot i & 15 still holds word i-16, hence the +=. For i = 16, slot 0 holds word 0 and gains terms
// from words 1, 9 and 14. Indexes must rise one by one, as word i-2 may be from the same batch.
#define SHA256_SCHEDULE(i)                                                     \
    do {                                                                       \
        uint32_t x = w[((i)-15) & 15], y = w[((i)-2) & 15];                    \
        w[(i)&15] += (rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3)) + w[((i)-7) & 15] + \
                     (rotr(y, 17) ^ rotr(y, 19) ^ (y >> 10));                  \
    } while (0)

void Sha256::transform(const uint8_t block[blockSize]) {
#ifdef SHA256_HAVE_EXTENSIONS
    // Relaxed order is enough, as the flag guards no other data.
    if (useExtensions.load(std::memory_order_relaxed)) {
        transformSha(state_, block);
        return;
    }
#endif
    uint32_t w[16];
    for (int i = 0; i < 16; i++) {
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; i += 8) {
        if (i >= 16) {
            // Replaces eight words that earlier rounds have used up: slots 0 to 7 at i = 16, slots
            // 8 to 15 at i = 24.
            for (int k = 0; k < 8; k++)
                SHA256_SCHEDULE(i + k);
        }
        // After eight rounds the names have gone full circle, so each pass starts with a to h in
        // their own roles.
        SHA256_ROUND(a, b, c, d, e, f, g, h, i);
        SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
        SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
        SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
        SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
        SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
        SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
        SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
    wipe(w, sizeof(w));
}

#undef SHA256_ROUND
#undef SHA256_SCHEDULE

// On return buffered_ is below 64, which final relies on. 100 bytes fed to a new object hash one
// block straight from the caller's memory and leave 36 buffered; 28 more complete the second.
void Sha256::update(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bitCount_ += uint64_t(length) * 8;
    if (buffered_ > 0) {
        size_t take = blockSize - buffered_;
        if (take > length)
            take = length;
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        length -= take;
        if (buffered_ < blockSize)
            return;
        transform(buffer_);
        buffered_ = 0;
    }
    while (length >= blockSize) {
        transform(p);
        p += blockSize;
        length -= blockSize;
    }
    if (length > 0) {
        std::memcpy(buffer_, p, length);
        buffered_ = length;
    }
}

void Sha256::final(uint8_t digest[digestSize]) {
    uint64_t bits = bitCount_;
    buffer_[buffered_++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message fits with its 0x80 in one block; a
    // 56-byte one has 57 bytes here and takes a second block.
    if (buffered_ > blockSize - 8) {
        std::memset(buffer_ + buffered_, 0, blockSize - buffered_);
        transform(buffer_);
        buffered_ = 0;
    }
    std::memset(buffer_ + buffered_, 0, blockSize - 8 - buffered_);
    for (int i = 0; i < 8; i++)
        buffer_[blockSize - 8 + i] = uint8_t(bits >> (56 - 8 * i));
    transform(buffer_);
    for (int i = 0; i < 8; i++) {
        digest[4 * i] = uint8_t(state_[i] >> 24);
        digest[4 * i + 1] = uint8_t(state_[i] >> 16);
        digest[4 * i + 2] = uint8_t(state_[i] >> 8);
        digest[4 * i + 3] = uint8_t(state_[i]);
    }
    // reset does not touch buffer_, so the last block is cleared separately.
    wipe(buffer_, sizeof(buffer_));
    reset();
}

// out is written only after all input has been read, so it may overlap data.
void Sha256::digest(const void* data, size_t length, uint8_t out[digestSize]) {
    Sha256 h;
    h.update(data, length);
    h.final(out);
}
