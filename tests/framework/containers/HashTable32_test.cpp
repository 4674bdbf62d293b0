/*
 * Checks a table that maps 32-bit keys to inner lists of pointers. The bucket is the key modulo
 * the bucket count, and keys sharing a bucket each keep their own list. A list appears with a
 * key's first non-null value and goes with its last, so find returns null for a key without
 * values. The table needs a successful setSize before it can hold anything, which the fixture does
 * with seven buckets.
 */
#include "framework/containers/HashTable32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the addresses serve as values; the ints are not read.
int v[8];

std::vector<void*> valuesOf(LL* list) {
    std::vector<void*> out;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        out.push_back(value);
    }
    return out;
}

class HashTable32Test : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, which would otherwise run on a table without
    // buckets.
    void SetUp() override { ASSERT_TRUE(table.setSize(7)); }
    HashTable32 table{nullptr};
};

TEST_F(HashTable32Test, SameValueTwiceIsKeptTwice) {
    table.add(3, &v[0]);
    table.add(3, &v[0]);
    ASSERT_NE(table.find(3), nullptr);
    EXPECT_EQ(table.find(3)->key, 3u);
    EXPECT_EQ(table.find(3)->count(), 2);
    // Each remove takes one of the two equal entries; the second empties the list, and the key
    // goes with it.
    table.remove(3, &v[0]);
    EXPECT_EQ(valuesOf(table.find(3)), (std::vector<void*>{&v[0]}));
    table.remove(3, &v[0]);
    EXPECT_EQ(table.find(3), nullptr);
}

TEST_F(HashTable32Test, KeysOfOneBucketStaySeparate) {
    // 5, 12 and 2^32 - 6 all land in bucket 5 of 7 (unsigned arithmetic).
    for (uint32_t key : {5u, 12u, 4294967290u}) {
        ASSERT_EQ(key % 7, 5u);
    }
    table.add(5, &v[0]);
    table.add(12, &v[1]);
    table.add(4294967290u, &v[2]);
    table.add(12, &v[3]);
    EXPECT_EQ(valuesOf(table.find(5)), (std::vector<void*>{&v[0]}));
    EXPECT_EQ(valuesOf(table.find(12)), (std::vector<void*>{&v[1], &v[3]}));
    EXPECT_EQ(valuesOf(table.find(4294967290u)), (std::vector<void*>{&v[2]}));
    // Drops both values of 12 at once and must relink the bucket around its neighbours.
    table.removeKey(12);
    EXPECT_EQ(table.find(12), nullptr);
    EXPECT_NE(table.find(5), nullptr);
    EXPECT_NE(table.find(4294967290u), nullptr);
}

TEST_F(HashTable32Test, AbsentKeysChangeNothing) {
    table.add(1, &v[0]);
    EXPECT_EQ(table.find(8), nullptr);  // same bucket as 1
    table.remove(8, &v[0]);
    table.removeKey(8);
    // The key exists here, so a failed removal must not drop its list either.
    table.remove(1, &v[1]);  // value not held under 1
    EXPECT_EQ(valuesOf(table.find(1)), (std::vector<void*>{&v[0]}));
}

TEST_F(HashTable32Test, NullValueMakesNoInnerList) {
    table.add(4, nullptr);
    EXPECT_EQ(table.find(4), nullptr);
    table.add(4, &v[0]);
    table.add(4, nullptr);
    EXPECT_EQ(table.find(4)->count(), 1);
}

TEST_F(HashTable32Test, SetSizeDropsEntriesAndRefusesBelowOne) {
    table.add(1, &v[0]);
    table.add(2, &v[1]);
    EXPECT_FALSE(table.setSize(0));
    EXPECT_FALSE(table.setSize(-3));
    EXPECT_NE(table.find(1), nullptr);  // the refused call kept the buckets
    EXPECT_TRUE(table.setSize(1));      // the old inner lists are freed (LeakSanitizer)
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_EQ(table.find(2), nullptr);
    // With a single bucket both keys collide, so the lookup depends on comparing keys alone.
    table.add(1, &v[0]);
    table.add(2, &v[1]);
    EXPECT_EQ(valuesOf(table.find(2)), (std::vector<void*>{&v[1]}));
}

TEST(HashTable32, WithoutBucketsHoldsNothing) {
    HashTable32 table(nullptr);
    table.add(1, &v[0]);
    EXPECT_EQ(table.find(1), nullptr);
    // With zero buckets there is no remainder to take, so removals must return before choosing a
    // bucket.
    table.remove(1, &v[0]);
    table.removeKey(1);
}

// Inner lists of a subclass: the table clones the prototype for each key and
// adds through the subclass's add.
class TaggedList : public HT32_InnerList {
public:
    explicit TaggedList(int* made) : made_(made) {}
    HT32_InnerList* newInstance() override {
        // The counter is shared through the pointer, so clones made from any instance add to the
        // same total.
        ++*made_;
        return new TaggedList(made_);
    }
    void add(void* value) override {
        adds++;
        LL::add(value);
    }
    int adds = 0;

private:
    int* made_;
};

TEST(HashTable32, InnerListsAreClonedFromThePrototype) {
    int made = 0;
    // The test keeps no pointer to the prototype and does not delete it; that is left to the
    // table.
    HashTable32 table(new TaggedList(&made));
    ASSERT_TRUE(table.setSize(3));
    table.add(10, &v[0]);
    table.add(10, &v[1]);
    table.add(11, &v[2]);
    // One clone each for 10 and 11; the second add under 10 reuses the existing list.
    EXPECT_EQ(made, 2);
    TaggedList* inner = dynamic_cast<TaggedList*>(table.find(10));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->adds, 2);
    EXPECT_EQ(inner->key, 10u);
}

}  // namespace
