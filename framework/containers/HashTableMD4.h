// A multimap from MD4 digests to lists of untyped, non-null values that the
// table does not own. Each bucket is a list of inner lists, one per digest
// present; a digest's bucket is its first four bytes, little-endian, modulo
// the bucket count.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/MD4Hash.h"
#include "framework/containers/HTMD4_InnerList.h"
#include "framework/containers/LL.h"

class HashTableMD4 {
public:
    // prototype: the inner list that new keys' lists are cloned from; the
    // table takes it over. Null: a plain HTMD4_InnerList. The table has no
    // buckets until setSize.
    explicit HashTableMD4(HTMD4_InnerList* prototype);
    // Deletes the prototype and every inner list; the values are not touched.
    ~HashTableMD4();
    HashTableMD4(const HashTableMD4&) = delete;
    HashTableMD4& operator=(const HashTableMD4&) = delete;

    // Replaces the buckets by n empty ones, deleting every inner list (never
    // the values). Must be called before any other use; a size below 1 is
    // refused and changes nothing (false).
    bool setSize(int n);
    // Appends value to key's inner list, making the list when key is new, and
    // returns that list. A null value is ignored and makes no inner list (the
    // result is then key's existing list, or null).
    HTMD4_InnerList* add(const MD4Hash& key, void* value);
    // Removes value once from key's list; the key goes when its list is empty.
    void remove(const MD4Hash& key, void* value);
    // Removes key and its whole list (the values are not touched).
    void removeKey(const MD4Hash& key);
    // key's inner list, or null when key is not present.
    HTMD4_InnerList* find(const MD4Hash& key);

    // The bucket index of key in a table of bucketCount buckets.
    static uint32_t bucketIndex(const MD4Hash& key, int bucketCount);

private:
    LL* bucketOf(const MD4Hash& key);

    std::unique_ptr<HTMD4_InnerList> prototype_;
    int bucketCount_ = 0;
    // Each bucket holds HTMD4_InnerList pointers that the table owns.
    std::unique_ptr<LL[]> buckets_;
};
