/*
 * Checks a linked list of untyped pointers that also keeps a pointer to its last node. Walks use a
 * cursor that holds the current node, with null standing for the position before the first. Since
 * a wrong last pointer shows only on the next append, many tests end with expectTailIntact, which
 * appends a sentinel and compares order and count. Later tests check that appends go through the
 * virtual add, and that sort and shuffle keep every value.
 */
#include "framework/containers/LL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Values are the addresses of these; tests compare the pointers.
int v[10];

void* p(int i) {
    return &v[i];
}

// The list's values as indexes into v, walked with the cursor.
std::vector<int> items(LL& list) {
    std::vector<int> out;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        // The subtraction turns &v[3] back into 3; it is defined only for pointers into v, so
        // lists holding other addresses need their own walk.
        out.push_back(static_cast<int>(static_cast<int*>(value) - v));
    }
    return out;
}

void fill(LL& list, std::initializer_list<int> values) {
    for (int i : values) {
        list.add(p(i));
    }
}

// Appending after an operation proves the last pointer is still right.
void expectTailIntact(LL& list, std::vector<int> expected) {
    // 9 is the sentinel, so tests keep it out of their own values. With a stale last pointer the
    // new node would be missing from the walk or out of place.
    list.add(p(9));
    expected.push_back(9);
    EXPECT_EQ(items(list), expected);
    EXPECT_EQ(list.count(), static_cast<int>(expected.size()));
}

TEST(LL, NullValuesAreNeverStored) {
    LL list;
    list.add(nullptr);
    list.addFirst(nullptr);
    // A non-null value would be appended here, so the null check must come before the index is
    // handled.
    list.set(0, nullptr);
    list.insert(0, nullptr);
    list.insertAfter(nullptr, nullptr);
    EXPECT_EQ(list.count(), 0);
    fill(list, {1, 2});
    list.set(1, nullptr);
    list.insert(1, nullptr);
    EXPECT_EQ(items(list), (std::vector<int>{1, 2}));
}

TEST(LL, OutOfRangeIndexesYieldNullAndChangeNothing) {
    LL empty;
    EXPECT_EQ(empty.get(0), nullptr);
    EXPECT_EQ(empty.first(), nullptr);
    EXPECT_EQ(empty.removeAt(0), nullptr);

    LL list;
    fill(list, {1, 2});
    // 65536 would name the first value if the index were cut to 16 bits.
    for (int index : {-1, 2, 3, 65536, 65537, -65536}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list.get(index), nullptr);
        EXPECT_EQ(list.removeAt(index), nullptr);
        EXPECT_EQ(items(list), (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(list.get(0), p(1));
    EXPECT_EQ(list.get(1), p(2));
    EXPECT_EQ(list.first(), p(1));
}

TEST(LL, GetReachesPastSixteenBits) {
    LL list;
    // Sized once and not resized, because the list holds the addresses of the elements.
    std::vector<int> many(70000);
    for (int& x : many) {
        list.add(&x);
    }
    EXPECT_EQ(list.get(65536), &many[65536]);
    EXPECT_EQ(list.get(69999), &many[69999]);
    EXPECT_EQ(list.get(70000), nullptr);
}

TEST(LL, RemoveAtUnlinksAndKeepsTheTail) {
    struct Case {
        int index;
        std::vector<int> left;
    };
    for (const Case& c : {Case{0, {2, 3}}, Case{1, {1, 3}}, Case{2, {1, 2}}}) {
        SCOPED_TRACE(c.index);
        LL list;
        fill(list, {1, 2, 3});
        // Values start at 1, so index 0 holds p(1) and the removed value is p(index + 1).
        EXPECT_EQ(list.removeAt(c.index), p(c.index + 1));
        // Index 2 is the critical case: removing the last node must move the last pointer back to
        // the node of 2.
        expectTailIntact(list, c.left);
    }
}

TEST(LL, SetReplacesOrAppends) {
    struct Case {
        int index;
        std::vector<int> result;
    };
    // 0 and 1 replace in place; 2, which equals the count, and the out-of-range 5 and -1 append.
    for (const Case& c : {Case{0, {5, 2}}, Case{1, {1, 5}}, Case{2, {1, 2, 5}}, Case{5, {1, 2, 5}},
                          Case{-1, {1, 2, 5}}}) {
        SCOPED_TRACE(c.index);
        LL list;
        fill(list, {1, 2});
        list.set(c.index, p(5));
        expectTailIntact(list, c.result);
    }
}

TEST(LL, InsertPlacesTheValueAtItsIndex) {
    struct Case {
        std::vector<int> start;
        int index;
        std::vector<int> result;
    };
    // Negative indexes append rather than prepend, and an index equal to the count appends too.
    for (const Case& c :
         {Case{{}, 0, {5}}, Case{{}, 3, {5}}, Case{{}, -1, {5}}, Case{{1, 2}, 0, {5, 1, 2}},
          Case{{1, 2}, 1, {1, 5, 2}}, Case{{1, 2}, 2, {1, 2, 5}}, Case{{1, 2}, 7, {1, 2, 5}},
          Case{{1, 2}, -4, {1, 2, 5}}}) {
        SCOPED_TRACE(c.index);
        LL list;
        for (int i : c.start) {
            list.add(p(i));
        }
        list.insert(c.index, p(5));
        expectTailIntact(list, c.result);
    }
}

TEST(LL, AddFirstOnEmptyListIsAlsoLast) {
    LL list;
    // The first node of an empty list must also become the last one, or the append in
    // expectTailIntact would lose 1.
    list.addFirst(p(1));
    list.addFirst(p(2));
    expectTailIntact(list, {2, 1});
}

TEST(LL, InsertAfterTheLastNodeMovesTheTail) {
    LL list;
    fill(list, {1});
    LLNode* cursor = nullptr;
    // One step puts the cursor on the only node, which is also the last.
    LL::iterate(&list, &cursor);
    list.insertAfter(cursor, p(2));
    // A null node means the front of the list, so 3 lands before 1.
    list.insertAfter(nullptr, p(3));
    expectTailIntact(list, {3, 1, 2});
}

TEST(LL, RemoveTakesOnlyTheFirstOccurrence) {
    LL list;
    fill(list, {1, 2, 1, 3});
    EXPECT_TRUE(list.remove(p(1)));
    EXPECT_EQ(items(list), (std::vector<int>{2, 1, 3}));
    EXPECT_FALSE(list.remove(p(4)));
    // 3 is the last value, so this removal has to move the last pointer as well.
    EXPECT_TRUE(list.remove(p(3)));
    expectTailIntact(list, {2, 1});
    EXPECT_TRUE(list.contains(p(1)));
    EXPECT_FALSE(list.contains(p(3)));
}

TEST(LL, RemoveNextFromTheHeadPosition) {
    LL list;
    fill(list, {1, 2});
    // Removes the first node and returns a cursor placed before the new first one. It must not be
    // null, because null reports that there was nothing to remove.
    LLNode* cursor = list.removeNext(nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(LL::iterate(&list, &cursor), p(2));
    EXPECT_EQ(list.removeNext(cursor), nullptr);  // nothing after the last node
    EXPECT_EQ(items(list), (std::vector<int>{2}));
    LL empty;
    EXPECT_EQ(empty.removeNext(nullptr), nullptr);
}

TEST(LL, RemovingWhileIteratingVisitsEveryValueOnce) {
    // Drop the odd values, the last one among them, while walking.
    LL list;
    fill(list, {1, 2, 3, 4, 5});
    std::vector<int> seen;
    LLNode* cursor = nullptr;
    // Trails one step behind the cursor, since removeNext needs the position before the node to
    // drop.
    LLNode* before = cursor;
    while (void* value = LL::iterate(&list, &cursor)) {
        int i = static_cast<int>(static_cast<int*>(value) - v);
        seen.push_back(i);
        if (i % 2 == 1) {
            // The cursor still names the node being removed, so it must be replaced before the
            // next step. At value 1, before is null; the call drops 1 and returns the head
            // position, from which iterate yields 2.
            cursor = list.removeNext(before);
        }
        // After a removal the cursor is already the predecessor of the next node, so one
        // assignment serves both cases.
        before = cursor;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    expectTailIntact(list, {2, 4});
}

TEST(LL, IterationStartsAgainAfterTheEnd) {
    LL list;
    fill(list, {1, 2});
    LLNode* cursor = nullptr;
    EXPECT_EQ(LL::iterate(&list, &cursor), p(1));
    EXPECT_EQ(LL::iterate(&list, &cursor), p(2));
    EXPECT_EQ(LL::iterate(&list, &cursor), nullptr);
    // Reaching the end resets the cursor, so a caller that goes on after null walks the list again
    // from the start.
    EXPECT_EQ(LL::iterate(&list, &cursor), p(1));
    LL empty;
    cursor = nullptr;
    EXPECT_EQ(LL::iterate(&empty, &cursor), nullptr);
    EXPECT_EQ(LL::iterate(&empty, &cursor), nullptr);
}

TEST(LL, ClearLeavesAnUsableEmptyList) {
    LL list;
    fill(list, {1, 2, 3});
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first(), nullptr);
    // clear must reset the last pointer too, or this append would hang on a freed node.
    expectTailIntact(list, {});
}

TEST(LL, AddUniqueAndBulkOperations) {
    LL list;
    EXPECT_TRUE(list.addUnique(p(1)));
    EXPECT_FALSE(list.addUnique(p(1)));
    EXPECT_TRUE(list.addUnique(p(2)));

    LL other;
    fill(other, {3, 1});
    // Appends without looking for duplicates, so 1 is now held twice.
    list.addList(&other);
    list.addList(nullptr);
    EXPECT_EQ(items(list), (std::vector<int>{1, 2, 3, 1}));
    // Takes one occurrence per value of other: 3 goes, then the first 1, which leaves {2, 1}.
    list.removeList(&other);
    list.removeList(nullptr);
    EXPECT_EQ(items(list), (std::vector<int>{2, 1}));
    EXPECT_EQ(items(other), (std::vector<int>{3, 1}));
}

TEST(LL, BulkOperationsWithItself) {
    LL list;
    fill(list, {1, 2});
    // The copy must stop at the original end; following the nodes it appends would never finish.
    list.addList(&list);
    EXPECT_EQ(items(list), (std::vector<int>{1, 2, 1, 2}));
    // Here the list being walked is the one being emptied, so the walk must not step through
    // removed nodes.
    list.removeList(&list);
    expectTailIntact(list, {});
}

// A derived list that records every append: the operations that append
// through the virtual add must reach it.
class CountingList : public LL {
public:
    void add(void* value) override {
        adds++;
        LL::add(value);
    }
    bool contains(void* value) override {
        containsCalls++;
        return LL::contains(value);
    }
    int adds = 0;
    int containsCalls = 0;
};

TEST(LL, AppendingOperationsGoThroughTheVirtualAdd) {
    CountingList list;
    list.addUnique(p(1));
    EXPECT_EQ(list.containsCalls, 1);
    list.set(5, p(2));
    list.insert(9, p(3));
    LL other;
    fill(other, {4, 5});
    list.addList(&other);
    // One append each from addUnique, set and insert past the end, and two from addList.
    EXPECT_EQ(list.adds, 5);
    list.shuffle();
    // shuffle puts all five values back through add, so overriding it also affects shuffling.
    EXPECT_EQ(list.adds, 10);
    EXPECT_EQ(list.count(), 5);
}

// Keys of the sort tests: the value's index in k.
int k[16];
int keyOf(void* value) {
    return *static_cast<int*>(value);
}
// Answers whether a may come before b. Null stands for no value: a null a never wins, and a
// non-null a beats a null b. Equal keys answer true, which is what lets a later value move ahead
// of an earlier equal one.
bool descending(void* a, void* b) {
    return a != nullptr && (b == nullptr || keyOf(a) >= keyOf(b));
}
bool ascending(void* a, void* b) {
    return a != nullptr && (b == nullptr || keyOf(a) <= keyOf(b));
}

TEST(LL, SortPutsTheLaterOfEqualKeysFirst) {
    k[0] = 1;
    k[1] = 3;
    k[2] = 2;
    k[3] = 3;
    LL list;
    for (int i = 0; i < 4; i++) {
        list.add(&k[i]);
    }
    list.sort(descending);
    std::vector<void*> order;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        order.push_back(value);
    }
    // k[1] and k[3] both hold 3 and the later one comes first, followed by 2 and 1.
    EXPECT_EQ(order, (std::vector<void*>{&k[3], &k[1], &k[2], &k[0]}));
    list.add(&k[4]);
    EXPECT_EQ(list.get(4), &k[4]);
}

TEST(LL, SortOfEmptyAndSingleListsKeepsTheTail) {
    LL empty;
    // With no or one node there is nothing to reorder, but the first and last pointers must still
    // come out right.
    empty.sort(ascending);
    expectTailIntact(empty, {});
    LL one;
    fill(one, {1});
    one.sort(ascending);
    expectTailIntact(one, {1});
}

TEST(LL, SortMatchesAStableSortWithTiesReversed) {
    // A fixed seed makes the keys the same on each run with a given C library.
    std::srand(7);
    std::vector<int> keys(600);
    for (int& key : keys) {
        // 600 keys out of 20 values guarantee many ties, which are the point of this test.
        key = std::rand() % 20;
    }
    for (LL::Before before : {ascending, descending}) {
        LL list;
        for (int& key : keys) {
            list.add(&key);
        }
        list.sort(before);
        // The reference: the same order on the reversed input, ties kept.
        std::vector<int*> expected;
        // Walking backwards puts later equal keys first, and the stable sort then keeps them so.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            expected.push_back(&*it);
        }
        bool up = before == ascending;
        // std::stable_sort needs a strict order, so this uses < and > where the list's own
        // predicates accept equality.
        std::stable_sort(expected.begin(), expected.end(),
                         [up](int* a, int* b) { return up ? *a < *b : *a > *b; });
        std::vector<int*> got;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&list, &cursor)) {
            got.push_back(static_cast<int*>(value));
        }
        // Compares addresses, not keys, so ties in the wrong order fail as well.
        EXPECT_EQ(got, expected);
        int sentinel = 0;
        list.add(&sentinel);
        EXPECT_EQ(list.get(600), &sentinel);
    }
}

TEST(LL, ShuffleKeepsEveryValueExactlyOnce) {
    std::srand(11);
    LL list;
    std::vector<int> values(200);
    for (int& x : values) {
        list.add(&x);
    }
    list.shuffle();
    std::vector<int*> got;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        got.push_back(static_cast<int*>(value));
    }
    ASSERT_EQ(got.size(), values.size());
    std::vector<int*> original;
    for (int& x : values) {
        original.push_back(&x);
    }
    EXPECT_NE(got, original);  // 200! orders: equal only if shuffle did nothing
    // The elements lie in one vector, so original is already in address order. Sorting got the
    // same way makes them equal only if no value was lost or doubled.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, original);
    int tail = 0;
    list.add(&tail);
    // Index 200 is the slot right after the shuffled values, reached only if the last pointer was
    // rebuilt.
    EXPECT_EQ(list.get(200), &tail);
}

}  // namespace
