// HMAC with SHA-256 (RFC 2104): the pseudo-random function of the key
// derivation that protects the remote-control password.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/settings/Sha256.h"

class HmacSha256 {
public:
    static constexpr size_t macSize = Sha256::digestSize;

    // A key longer than one block is first hashed, as the construction says.
    HmacSha256(const void* key, size_t keyLength);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = default;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void update(const void* data, size_t length);
    // Writes the 32-byte MAC of everything fed since construction or the last
    // final, and starts again with the same key.
    void final(uint8_t mac[macSize]);

    static void mac(const void* key, size_t keyLength, const void* data, size_t length,
                    uint8_t out[macSize]);

private:
    // Inner and outer hashes with the padded key already fed, so that each
    // new message costs two compressions less (the key derivation runs
    // thousands of them).
    Sha256 innerStart_;
    Sha256 outerStart_;
    Sha256 inner_;
};
