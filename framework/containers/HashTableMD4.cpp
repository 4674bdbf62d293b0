/*
 * Keyed lookup over buckets that are lists of inner lists, where each inner list carries the
 * digest it belongs to. Lookups, additions and removals go through bucketOf, which picks the
 * bucket, and find, which compares full digests because different ones can share a bucket. An LL
 * frees nodes but not what they point to, so the table deletes its inner lists itself. Until
 * setSize has made buckets, bucketOf yields null and the operations do nothing.
 */
#include "framework/containers/HashTableMD4.h"

namespace {

// Deletes the inner lists a bucket owns and empties it.
void dropInnerLists(LL& bucket) {
    LLNode* cursor = nullptr;
    while (void* inner = LL::iterate(&bucket, &cursor)) {
        delete static_cast<HTMD4_InnerList*>(inner);
    }
    bucket.clear();
}

}  // namespace

HashTableMD4::HashTableMD4(HTMD4_InnerList* prototype)
    : prototype_(prototype != nullptr ? prototype : new HTMD4_InnerList) {}

HashTableMD4::~HashTableMD4() {
    for (int i = 0; i < bucketCount_; i++) {
        dropInnerLists(buckets_[i]);
    }
}

bool HashTableMD4::setSize(int n) {
    if (n < 1) {
        return false;
    }
    for (int i = 0; i < bucketCount_; i++) {
        dropInnerLists(buckets_[i]);
    }
    // The new array is allocated before the old one is released and the count changes last, so a
    // failed allocation leaves the old buckets, by now emptied, with their matching count.
    buckets_.reset(new LL[static_cast<size_t>(n)]);
    bucketCount_ = n;
    return true;
}

// Bytes 01 02 00 00 give 0x0201 = 513, which with 100 buckets is index 13. Unsigned arithmetic
// keeps the result in range when the top bit is set; bucketCount must not be 0.
uint32_t HashTableMD4::bucketIndex(const MD4Hash& key, int bucketCount) {
    uint32_t low = static_cast<uint32_t>(key.bytes[0]) | static_cast<uint32_t>(key.bytes[1]) << 8 |
                   static_cast<uint32_t>(key.bytes[2]) << 16 |
                   static_cast<uint32_t>(key.bytes[3]) << 24;
    return low % static_cast<uint32_t>(bucketCount);
}

LL* HashTableMD4::bucketOf(const MD4Hash& key) {
    // Without buckets (setSize not called yet) no key can be held.
    if (bucketCount_ < 1) {
        return nullptr;
    }
    return &buckets_[bucketIndex(key, bucketCount_)];
}

HTMD4_InnerList* HashTableMD4::find(const MD4Hash& key) {
    LL* bucket = bucketOf(key);
    if (bucket == nullptr) {
        return nullptr;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(bucket, &cursor)) {
        HTMD4_InnerList* inner = static_cast<HTMD4_InnerList*>(value);
        if (inner->key == key) {
            return inner;
        }
    }
    return nullptr;
}

HTMD4_InnerList* HashTableMD4::add(const MD4Hash& key, void* value) {
    LL* bucket = bucketOf(key);
    if (bucket == nullptr) {
        return nullptr;
    }
    HTMD4_InnerList* inner = find(key);
    if (value == nullptr) {
        return inner;
    }
    if (inner == nullptr) {
        inner = prototype_->newInstance();
        // find matches on this key, so it must be set on the clone before the list can be found
        // again.
        inner->key.set(&key);
        bucket->add(inner);
    }
    inner->add(value);
    return inner;
}

void HashTableMD4::remove(const MD4Hash& key, void* value) {
    HTMD4_InnerList* inner = find(key);
    if (inner == nullptr) {
        return;
    }
    inner->remove(value);
    if (inner->first() == nullptr) {
        // The bucket must drop the pointer before the delete, or later walks would follow it to
        // freed memory.
        bucketOf(key)->remove(inner);
        delete inner;
    }
}

void HashTableMD4::removeKey(const MD4Hash& key) {
    HTMD4_InnerList* inner = find(key);
    if (inner == nullptr) {
        return;
    }
    bucketOf(key)->remove(inner);
    delete inner;
}
