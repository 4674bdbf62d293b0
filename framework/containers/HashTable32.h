// A multimap from unsigned 32-bit keys to lists of untyped, non-null values
// that the table does not own. Each bucket is a list of inner lists, one per
// key present; a key's bucket is the key modulo the bucket count.
#pragma once

#include <cstdint>

#include "framework/containers/HT32_InnerList.h"
#include "framework/containers/KeyedHashTable.h"

// The bucket of key in a table of bucketCount buckets.
uint32_t hashTable32BucketIndex(const uint32_t& key, int bucketCount);

class HashTable32 : public KeyedHashTable<uint32_t, HT32_InnerList, &hashTable32BucketIndex> {
public:
    using KeyedHashTable::KeyedHashTable;
};
