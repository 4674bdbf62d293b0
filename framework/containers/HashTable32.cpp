/*
 * Reduces a key to a bucket index; bucketCount must be positive.
 */
#include "framework/containers/HashTable32.h"

uint32_t hashTable32BucketIndex(const uint32_t& key, int bucketCount) {
    return key % static_cast<uint32_t>(bucketCount);
}
