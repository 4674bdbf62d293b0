/*
 * Maps 32-bit keys to lists of untyped pointers: the key picks a bucket, and the bucket chains one
 * inner list per distinct key. add() creates the inner list with a key's first value, and remove()
 * deletes it with the last. Until setSize() has made buckets, add() stores nothing and find()
 * returns null.
 */
#include "framework/containers/HashTable32.h"

namespace {

// Deletes the inner lists a bucket owns and empties it.
void dropInnerLists(LL& bucket) {
    LLNode* cursor = nullptr;
    while (void* inner = LL::iterate(&bucket, &cursor)) {
        delete static_cast<HT32_InnerList*>(inner);
    }
    bucket.clear();
}

}  // namespace

HashTable32::HashTable32(HT32_InnerList* prototype)
    : prototype_(prototype != nullptr ? prototype : new HT32_InnerList) {}

HashTable32::~HashTable32() {
    for (int i = 0; i < bucketCount_; i++) {
        dropInnerLists(buckets_[i]);
    }
}

bool HashTable32::setSize(int n) {
    if (n < 1) {
        return false;
    }
    // Nothing is rehashed: a new size discards the keys held so far, while a size below 1 has
    // already returned with the table untouched.
    for (int i = 0; i < bucketCount_; i++) {
        dropInnerLists(buckets_[i]);
    }
    buckets_.reset(new LL[static_cast<size_t>(n)]);
    bucketCount_ = n;
    return true;
}

LL* HashTable32::bucketOf(uint32_t key) {
    // Without buckets (setSize not called yet) no key can be held.
    if (bucketCount_ < 1) {
        return nullptr;
    }
    // With 16 buckets, keys 5 and 21 both land in bucket 5, which is why find() compares the full
    // key.
    return &buckets_[key % static_cast<uint32_t>(bucketCount_)];
}

HT32_InnerList* HashTable32::find(uint32_t key) {
    LL* bucket = bucketOf(key);
    if (bucket == nullptr) {
        return nullptr;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(bucket, &cursor)) {
        HT32_InnerList* inner = static_cast<HT32_InnerList*>(value);
        if (inner->key == key) {
            return inner;
        }
    }
    return nullptr;
}

void HashTable32::add(uint32_t key, void* value) {
    LL* bucket = bucketOf(key);
    if (bucket == nullptr || value == nullptr) {
        return;
    }
    HT32_InnerList* inner = find(key);
    if (inner == nullptr) {
        inner = prototype_->newInstance();
        inner->key = key;
        bucket->add(inner);
    }
    inner->add(value);
}

void HashTable32::remove(uint32_t key, void* value) {
    HT32_InnerList* inner = find(key);
    if (inner == nullptr) {
        return;
    }
    inner->remove(value);
    // An emptied list leaves its bucket before it is deleted, or the bucket would keep a dangling
    // pointer. bucketOf() cannot be null here, since find() succeeded.
    if (inner->first() == nullptr) {
        bucketOf(key)->remove(inner);
        delete inner;
    }
}

// Drops the key with its whole list; the values themselves are not deleted.
void HashTable32::removeKey(uint32_t key) {
    HT32_InnerList* inner = find(key);
    if (inner == nullptr) {
        return;
    }
    bucketOf(key)->remove(inner);
    delete inner;
}
