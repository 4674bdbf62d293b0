/*
 * Turns a password into a text value made of a prefix, the round count, the salt and the hash, and
 * checks candidates against such values. make draws a random salt and passes it to makeWithSalt,
 * which derives the hash with pbkdf2. verify takes the stored text apart with parse, derives again
 * from the candidate with the same salt, rounds and length, and compares the two; a stored value
 * without the prefix is compared as plain text through digests.
 */
#include "client/settings/PasswordHash.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "client/settings/HmacSha256.h"
#include "client/settings/SecureRandom.h"

namespace {

// A stored value comes from pref.met; these bounds keep a damaged or hostile
// file from making each login derive for minutes or allocate without limit.
constexpr uint32_t maxRounds = 10000000;
constexpr size_t maxSaltBytes = 256;
constexpr size_t maxHashBytes = 64;

void wipe(void* p, size_t n) {
    explicit_bzero(p, n);
}

std::string toHex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Refuses an empty or odd-length string, so a salt or hash that parses holds at least one byte. On
// a bad digit out keeps what was decoded before it. "4f" gives 4 * 16 + 15 = 79.
bool fromHex(const char* p, size_t n, std::vector<uint8_t>& out) {
    if (n == 0 || n % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < n; i += 2) {
        int hi = hexValue(p[i]), lo = hexValue(p[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

struct Parsed {
    uint32_t rounds = 0;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
};

bool parse(const char* stored, Parsed& out) {
    size_t prefixLength = std::strlen(PasswordHash::prefix);
    if (std::strncmp(stored, PasswordHash::prefix, prefixLength) != 0)
        return false;
    const char* p = stored + prefixLength;
    uint64_t rounds = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        rounds = rounds * 10 + uint64_t(*p - '0');
        // Checked after each digit, so the sum can't overflow however long the number is: at most
        // 10000000 before a step, it is at most 100000009 after it.
        if (rounds > maxRounds)
            return false;
        p++;
    }
    // Also refuses the value make returns when it gets no salt: "!" follows the prefix where a
    // digit is needed.
    if (p == digits || *p != '$' || rounds == 0)
        return false;
    p++;
    const char* saltEnd = std::strchr(p, '$');
    if (!saltEnd)
        return false;
    size_t saltHex = size_t(saltEnd - p);
    // The hash runs to the end of the string; a further '$' in it fails as a bad hex digit.
    size_t hashHex = std::strlen(saltEnd + 1);
    if (saltHex > 2 * maxSaltBytes || hashHex > 2 * maxHashBytes)
        return false;
    if (!fromHex(p, saltHex, out.salt) || !fromHex(saltEnd + 1, hashHex, out.hash))
        return false;
    out.rounds = uint32_t(rounds);
    return true;
}

}  // namespace

void PasswordHash::pbkdf2(const void* password, size_t passwordLength, const void* salt,
                          size_t saltLength, uint32_t rounds, uint8_t* out, size_t outLength) {
    HmacSha256 prf(password, passwordLength);
    uint8_t u[HmacSha256::macSize];
    uint8_t t[HmacSha256::macSize];
    // Blocks are numbered from 1 and give 32 bytes each: a 40-byte output takes all of block 1 and
    // the first 8 bytes of block 2.
    for (uint32_t block = 1; outLength > 0; block++) {
        uint8_t index[4] = {uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8),
                            uint8_t(block)};
        prf.update(salt, saltLength);
        prf.update(index, sizeof(index));
        prf.final(u);
        std::memcpy(t, u, sizeof(t));
        // u already holds the first round, so this makes rounds - 1 more. Each final returns prf
        // to its keyed start, so a round hashes only the previous u.
        for (uint32_t r = 1; r < rounds; r++) {
            prf.update(u, sizeof(u));
            prf.final(u);
            for (size_t i = 0; i < sizeof(t); i++)
                t[i] ^= u[i];
        }
        size_t take = outLength < sizeof(t) ? outLength : sizeof(t);
        std::memcpy(out, t, take);
        out += take;
        outLength -= take;
    }
    wipe(u, sizeof(u));
    wipe(t, sizeof(t));
}

std::string PasswordHash::makeWithSalt(const char* password, const uint8_t* salt, size_t saltLength,
                                       uint32_t rounds) {
    if (!password || !*password)
        return std::string();
    uint8_t hash[hashSize];
    pbkdf2(password, std::strlen(password), salt, saltLength, rounds, hash, sizeof(hash));
    // parse must be able to read this layout back: with an empty salt, or rounds of 0 or above
    // maxRounds, the value would never verify.
    std::string s = prefix + std::to_string(rounds) + "$" + toHex(salt, saltLength) + "$" +
                    toHex(hash, sizeof(hash));
    wipe(hash, sizeof(hash));
    return s;
}

std::string PasswordHash::make(const char* password) {
    if (!password || !*password)
        return std::string();
    uint8_t salt[saltSize];
    // Without a salt nothing safe can be stored: a value that matches no
    // password keeps the login closed rather than open.
    if (!SecureRandom::fill(salt, sizeof(salt)))
        return std::string(prefix) + "!";
    return makeWithSalt(password, salt, sizeof(salt), iterations);
}

bool PasswordHash::isHashed(const char* stored) {
    // Looks at the prefix alone, so a damaged hashed value still counts as hashed and verify
    // refuses it instead of comparing it as plain text.
    return stored && std::strncmp(stored, prefix, std::strlen(prefix)) == 0;
}

bool PasswordHash::equalConstantTime(const void* a, const void* b, size_t n) {
    const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
    uint8_t diff = 0;
    // Gathers the differences of all n bytes without stopping early; a single differing bit leaves
    // diff nonzero.
    for (size_t i = 0; i < n; i++)
        diff |= uint8_t(x[i] ^ y[i]);
    return diff == 0;
}

bool PasswordHash::verify(const char* stored, const char* candidate) {
    if (!candidate)
        candidate = "";
    if (!stored)
        stored = "";
    if (isHashed(stored)) {
        Parsed parsed;
        if (!parse(stored, parsed))
            return false;
        // The length comes from the stored hash, not from hashSize, so values with a hash of
        // another length still verify. parse has ruled out an empty hash, which would equal any
        // candidate's.
        std::vector<uint8_t> derived(parsed.hash.size());
        pbkdf2(candidate, std::strlen(candidate), parsed.salt.data(), parsed.salt.size(),
               parsed.rounds, derived.data(), derived.size());
        bool same = equalConstantTime(derived.data(), parsed.hash.data(), derived.size());
        wipe(derived.data(), derived.size());
        return same;
    }
    // A plain value from an older file: hash both sides so that the time
    // taken does not tell the length or the first differing byte.
    uint8_t a[Sha256::digestSize], b[Sha256::digestSize];
    Sha256::digest(stored, std::strlen(stored), a);
    Sha256::digest(candidate, std::strlen(candidate), b);
    bool same = equalConstantTime(a, b, sizeof(a));
    wipe(a, sizeof(a));
    wipe(b, sizeof(b));
    return same;
}
