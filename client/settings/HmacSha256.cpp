/*
 * Computes HMAC-SHA-256 by absorbing the padded key once, in the constructor, into two saved hash
 * states; update feeds a running copy of the inner one, and final passes its digest through a copy
 * of the outer one, then rewinds for the next message.
 */
#include "client/settings/HmacSha256.h"

#include <strings.h>

#include <cstring>

namespace {

void wipe(void* p, size_t n) {
    explicit_bzero(p, n);
}

}  // namespace

HmacSha256::HmacSha256(const void* key, size_t keyLength) {
    uint8_t block[Sha256::blockSize] = {};
    if (keyLength > Sha256::blockSize) {
        // The digest fills only the front of the block; the rest stays zero, as it does after a
        // short key.
        Sha256::digest(key, keyLength, block);
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }
    uint8_t pad[Sha256::blockSize];
    for (size_t i = 0; i < sizeof(pad); i++)
        pad[i] = block[i] ^ 0x36;
    innerStart_.update(pad, sizeof(pad));
    for (size_t i = 0; i < sizeof(pad); i++)
        pad[i] = block[i] ^ 0x5c;
    outerStart_.update(pad, sizeof(pad));
    inner_ = innerStart_;
    wipe(block, sizeof(block));
    wipe(pad, sizeof(pad));
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::update(const void* data, size_t length) {
    inner_.update(data, length);
}

void HmacSha256::final(uint8_t mac[macSize]) {
    uint8_t innerDigest[Sha256::digestSize];
    inner_.final(innerDigest);
    // Works on a copy, so outerStart_ keeps its keyed state for later MACs.
    Sha256 outer = outerStart_;
    outer.update(innerDigest, sizeof(innerDigest));
    outer.final(mac);
    wipe(innerDigest, sizeof(innerDigest));
    inner_ = innerStart_;
}

void HmacSha256::mac(const void* key, size_t keyLength, const void* data, size_t length,
                     uint8_t out[macSize]) {
    HmacSha256 h(key, keyLength);
    h.update(data, length);
    h.final(out);
}
