// A multimap from MD4 digests to lists of untyped, non-null values that the
// table does not own. Each bucket is a list of inner lists, one per digest
// present; a digest's bucket is its first four bytes, little-endian, modulo
// the bucket count.
#pragma once

#include <cstdint>

#include "framework/MD4Hash.h"
#include "framework/containers/HTMD4_InnerList.h"
#include "framework/containers/KeyedHashTable.h"

// The bucket of key in a table of bucketCount buckets.
uint32_t hashTableMD4BucketIndex(const MD4Hash& key, int bucketCount);

class HashTableMD4 : public KeyedHashTable<MD4Hash, HTMD4_InnerList, &hashTableMD4BucketIndex> {
public:
    using KeyedHashTable::KeyedHashTable;

    // The bucket index of key in a table of bucketCount buckets.
    static uint32_t bucketIndex(const MD4Hash& key, int bucketCount) {
        return hashTableMD4BucketIndex(key, bucketCount);
    }
};
