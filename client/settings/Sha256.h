// SHA-256 digest (FIPS 180-4), used to protect the remote-control password at
// rest: it is the hash inside HMAC and so inside the password's key derivation.
#pragma once

#include <cstddef>
#include <cstdint>

class Sha256 {
public:
    static constexpr size_t digestSize = 32;
    static constexpr size_t blockSize = 64;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = default;
    Sha256& operator=(const Sha256&) = default;

    // Starts a new digest, forgetting everything fed so far.
    void reset();
    // Feeds length bytes; may be called any number of times.
    void update(const void* data, size_t length);
    // Writes the 32-byte digest of everything fed, then wipes the state and
    // starts again.
    void final(uint8_t digest[digestSize]);

    // Whether the processor's SHA extensions are used (where it has them);
    // true from the start on such a processor. Returns whether they are used
    // now. For tests of both paths.
    static bool setAccelerated(bool allowed);

    // The digest of one buffer.
    static void digest(const void* data, size_t length, uint8_t out[digestSize]);

private:
    void transform(const uint8_t block[blockSize]);

    uint32_t state_[8];
    uint64_t bitCount_;
    uint8_t buffer_[blockSize];
    size_t buffered_;
};
