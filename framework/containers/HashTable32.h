// A multimap from unsigned 32-bit keys to lists of untyped, non-null values
// that the table does not own. Each bucket is a list of inner lists, one per
// key present.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/containers/HT32_InnerList.h"
#include "framework/containers/LL.h"

class HashTable32 {
public:
    // prototype: the inner list that new keys' lists are cloned from; the
    // table takes it over. Null: a plain HT32_InnerList. The table has no
    // buckets until setSize.
    explicit HashTable32(HT32_InnerList* prototype);
    // Deletes the prototype and every inner list; the values are not touched.
    ~HashTable32();
    HashTable32(const HashTable32&) = delete;
    HashTable32& operator=(const HashTable32&) = delete;

    // Replaces the buckets by n empty ones, deleting every inner list (never
    // the values). Must be called before any other use; a size below 1 is
    // refused and changes nothing (false).
    bool setSize(int n);
    // Appends value to key's inner list, making the list when key is new. A
    // null value is ignored and makes no inner list.
    void add(uint32_t key, void* value);
    // Removes value once from key's list; the key goes when its list is empty.
    void remove(uint32_t key, void* value);
    // Removes key and its whole list (the values are not touched).
    void removeKey(uint32_t key);
    // key's inner list, or null when key is not present.
    HT32_InnerList* find(uint32_t key);

private:
    LL* bucketOf(uint32_t key);

    int bucketCount_ = 0;
    // Each bucket holds HT32_InnerList pointers that the table owns.
    std::unique_ptr<LL[]> buckets_;
    std::unique_ptr<HT32_InnerList> prototype_;
};
