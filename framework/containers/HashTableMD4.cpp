/*
 * Turns a digest into a bucket index below bucketCount.
 */
#include "framework/containers/HashTableMD4.h"

uint32_t hashTableMD4BucketIndex(const MD4Hash& key, int bucketCount) {
    // Unsigned casts keep bytes[3], shifted by 24, out of an int's sign bit.
    uint32_t low = static_cast<uint32_t>(key.bytes[0]) | static_cast<uint32_t>(key.bytes[1]) << 8 |
                   static_cast<uint32_t>(key.bytes[2]) << 16 |
                   static_cast<uint32_t>(key.bytes[3]) << 24;
    return low % static_cast<uint32_t>(bucketCount);
}
