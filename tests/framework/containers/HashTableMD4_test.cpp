/*
 * Checks a table keyed by 16-byte MD4 digests, each with its own inner list of pointers. The first
 * four bytes pick the bucket and the whole digest tells keys apart. Unlike the 32-bit table's
 * tests, these also use the inner list that add returns, to show when a list is created, reused or
 * absent.
 */
#include "framework/containers/HashTableMD4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

int v[4];

// Writes head over the leading bytes and leaves fill in the rest. There is no bounds check, so
// head must not be longer than the digest.
MD4Hash digest(std::initializer_list<unsigned char> head, unsigned char fill = 0) {
    MD4Hash h;
    std::memset(h.bytes, fill, sizeof h.bytes);
    size_t i = 0;
    for (unsigned char b : head) {
        h.bytes[i++] = b;
    }
    return h;
}

std::vector<void*> valuesOf(LL* list) {
    std::vector<void*> out;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        out.push_back(value);
    }
    return out;
}

TEST(HashTableMD4, BucketIsTheFirstFourBytesLittleEndian) {
    struct Case {
        MD4Hash key;
        int buckets;
        uint32_t bucket;
    };
    // {0, 1, 0, 0} reads as 256; big-endian order would give 65536 % 1000 = 536. The 0xAB case
    // shows that bytes after the fourth do not count.
    for (const Case& c : {Case{digest({1, 0, 0, 0}), 2, 1}, Case{digest({1, 0, 0, 0}), 7, 1},
                          Case{digest({0, 1, 0, 0}), 1000, 256},
                          Case{digest({0xFF, 0xFF, 0xFF, 0xFF}), 10, 4294967295u % 10},
                          Case{digest({0, 0, 0, 0}, 0xAB), 3, 0}}) {
        EXPECT_EQ(HashTableMD4::bucketIndex(c.key, c.buckets), c.bucket);
    }
}

TEST(HashTableMD4, DigestsOfOneBucketStaySeparate) {
    HashTableMD4 table(nullptr);
    ASSERT_TRUE(table.setSize(2));
    // Same first four bytes, different digests.
    MD4Hash a = digest({1, 0, 0, 0, 9});
    // Both digests read as 1 and share bucket 1 of 2; only the fifth byte differs.
    MD4Hash b = digest({1, 0, 0, 0, 8});
    HTMD4_InnerList* listA = table.add(a, &v[0]);
    ASSERT_NE(listA, nullptr);
    EXPECT_TRUE(listA->key == a);
    EXPECT_EQ(table.add(a, &v[1]), listA);
    HTMD4_InnerList* listB = table.add(b, &v[2]);
    EXPECT_NE(listB, listA);
    EXPECT_EQ(valuesOf(table.find(a)), (std::vector<void*>{&v[0], &v[1]}));
    EXPECT_EQ(valuesOf(table.find(b)), (std::vector<void*>{&v[2]}));

    table.remove(a, &v[0]);
    table.remove(a, &v[1]);
    EXPECT_EQ(table.find(a), nullptr);
    table.removeKey(b);
    EXPECT_EQ(table.find(b), nullptr);
    // Both digests are gone by now, so these repeated removals must find nothing and change
    // nothing.
    table.removeKey(b);
    table.remove(b, &v[2]);
}

TEST(HashTableMD4, NullValueAndSetSize) {
    HashTableMD4 table(nullptr);
    MD4Hash key = digest({5, 6, 7, 8});
    EXPECT_EQ(table.add(key, &v[0]), nullptr);  // no buckets yet
    ASSERT_TRUE(table.setSize(4));
    EXPECT_EQ(table.add(key, nullptr), nullptr);
    EXPECT_EQ(table.find(key), nullptr);
    HTMD4_InnerList* list = table.add(key, &v[0]);
    // For a known digest add returns its list even when the null value is not stored, so a
    // non-null result does not prove that a value was added.
    EXPECT_EQ(table.add(key, nullptr), list);
    EXPECT_EQ(list->count(), 1);
    EXPECT_FALSE(table.setSize(0));
    EXPECT_EQ(table.find(key), list);
    // Resizing drops the inner lists, so list must not be used after this call.
    EXPECT_TRUE(table.setSize(3));
    EXPECT_EQ(table.find(key), nullptr);
}

TEST(HashTableMD4, NewInnerListHasAZeroKey) {
    HTMD4_InnerList list;
    EXPECT_TRUE(list.key == MD4Hash());
    // newInstance hands over a new object that the caller must delete.
    std::unique_ptr<HTMD4_InnerList> clone(list.newInstance());
    EXPECT_TRUE(clone->key == MD4Hash());
    EXPECT_EQ(clone->count(), 0);
}

}  // namespace
