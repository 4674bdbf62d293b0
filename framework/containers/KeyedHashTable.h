// KeyedHashTable: the body of the hash tables, a multimap from keys to lists
// of untyped, non-null values that the table does not own. Each bucket is a
// list of inner lists, one per key present; Inner is the inner-list class
// (an LL with a `key` member and newInstance), bucketIndex places a key in a
// table of a given bucket count. HashTable32 and HashTableMD4 are its two
// kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/containers/LL.h"

template <class Key, class Inner, uint32_t (*bucketIndex)(const Key& key, int bucketCount)>
class KeyedHashTable {
public:
    // prototype: the inner list that new keys' lists are cloned from; the
    // table takes it over. Null: a plain Inner. The table has no buckets
    // until setSize.
    explicit KeyedHashTable(Inner* prototype)
        : prototype_(prototype != nullptr ? prototype : new Inner) {}
    // Deletes the prototype and every inner list; the values are not touched.
    ~KeyedHashTable() { dropAllInnerLists(); }
    KeyedHashTable(const KeyedHashTable&) = delete;
    KeyedHashTable& operator=(const KeyedHashTable&) = delete;

    // Replaces the buckets by n empty ones, deleting every inner list (never
    // the values). Must be called before any other use; a size below 1 is
    // refused and changes nothing (false).
    bool setSize(int n) {
        if (n < 1) {
            return false;
        }
        dropAllInnerLists();
        buckets_.reset(new LL[static_cast<size_t>(n)]);
        bucketCount_ = n;
        return true;
    }

    // Appends value to key's inner list, making the list when key is new, and
    // returns that list. A null value is ignored and makes no inner list (the
    // result is then key's existing list, or null).
    Inner* add(const Key& key, void* value) {
        LL* bucket = bucketOf(key);
        if (bucket == nullptr) {
            return nullptr;
        }
        Inner* inner = find(key);
        if (value == nullptr) {
            return inner;
        }
        if (inner == nullptr) {
            inner = prototype_->newInstance();
            inner->key = key;
            bucket->add(inner);
        }
        inner->add(value);
        return inner;
    }

    // Removes value once from key's list; the key goes when its list is empty.
    void remove(const Key& key, void* value) {
        Inner* inner = find(key);
        if (inner == nullptr) {
            return;
        }
        inner->remove(value);
        if (inner->first() == nullptr) {
            bucketOf(key)->remove(inner);
            delete inner;
        }
    }

    // Removes key and its whole list (the values are not touched).
    void removeKey(const Key& key) {
        Inner* inner = find(key);
        if (inner == nullptr) {
            return;
        }
        bucketOf(key)->remove(inner);
        delete inner;
    }

    // key's inner list, or null when key is not present.
    Inner* find(const Key& key) {
        LL* bucket = bucketOf(key);
        if (bucket == nullptr) {
            return nullptr;
        }
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(bucket, &cursor)) {
            Inner* inner = static_cast<Inner*>(value);
            if (inner->key == key) {
                return inner;
            }
        }
        return nullptr;
    }

private:
    LL* bucketOf(const Key& key) {
        // Without buckets (setSize not called yet) no key can be held.
        if (bucketCount_ < 1) {
            return nullptr;
        }
        return &buckets_[bucketIndex(key, bucketCount_)];
    }

    // Deletes the inner lists every bucket owns and empties the buckets.
    void dropAllInnerLists() {
        for (int i = 0; i < bucketCount_; i++) {
            LLNode* cursor = nullptr;
            while (void* inner = LL::iterate(&buckets_[i], &cursor)) {
                delete static_cast<Inner*>(inner);
            }
            buckets_[i].clear();
        }
    }

    std::unique_ptr<Inner> prototype_;
    int bucketCount_ = 0;
    // Each bucket holds Inner pointers that the table owns.
    std::unique_ptr<LL[]> buckets_;
};
