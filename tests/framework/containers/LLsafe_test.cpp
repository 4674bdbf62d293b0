/*
 * Exercises a linked list that guards itself with a mutex, both from several threads at once and
 * through the calls meant for a caller that already holds the lock. valuesOf() walks the nodes
 * without locking, so a test calls it only when no other thread can touch the list. The list holds
 * bare pointers to values owned by each test, and results are compared by address, not by content.
 */
#include "framework/containers/LLsafe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A null cursor starts at the first node and a null value ends the walk, so a stored null pointer
// would cut the result short.
std::vector<void*> valuesOf(LL& list) {
    std::vector<void*> out;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        out.push_back(value);
    }
    return out;
}

TEST(LLsafe, ConcurrentAddsAndRemovesLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<int> values(kThreads * kEach);
    LLsafe list;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; i++) {
                void* value = &values[static_cast<size_t>(t * kEach + i)];
                if (i % 2 == 0) {
                    list.add(value);
                } else {
                    list.addFirst(value);
                }
                if (i % 4 == 3) {  // take back every other odd one
                    EXPECT_TRUE(list.remove(value));
                }
                list.count();
                list.get(i);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // One value in four (i % 4 == 3) was taken back, so 4 * 2000 * 3 / 4 = 6000 remain.
    EXPECT_EQ(list.count(), kThreads * kEach * 3 / 4);
    std::vector<void*> got = valuesOf(list);
    // Sorting puts equal pointers side by side, which lets adjacent_find() spot a value linked in
    // twice.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

TEST(LLsafe, ShuffleIsNeverSeenHalfDone) {
    // Another thread counting or walking the list under its lock must find
    // every value at every moment of a shuffle.
    constexpr int kValues = 300;
    std::vector<int> values(kValues);
    LLsafe list;
    for (int& x : values) {
        list.add(&x);
    }
    std::atomic<bool> stop{false};
    std::thread shuffler([&] {
        for (int i = 0; i < 200; i++) {
            list.shuffle();
        }
        stop = true;
    });
    int walks = 0;
    // Testing walks as well guarantees one check even if all 200 shuffles end before this loop
    // starts.
    while (!stop || walks == 0) {
        EXPECT_EQ(list.count(), kValues);
        list.lock();
        std::vector<void*> seen = valuesOf(list);
        list.unlock();
        std::sort(seen.begin(), seen.end());
        // No ASSERT here: the shuffling thread must still be joined.
        EXPECT_EQ(seen.size(), static_cast<size_t>(kValues));
        // front() and back() are undefined on an empty vector, so a wrong size must skip them.
        if (seen.size() == static_cast<size_t>(kValues)) {
            EXPECT_EQ(seen.front(), &values.front());
            EXPECT_EQ(seen.back(), &values.back());
        }
        walks++;
    }
    shuffler.join();
    // After the shuffles an append must still find the real last node: the new value lands at
    // index 300, behind the 300 shuffled ones.
    int tail = 0;
    list.add(&tail);
    EXPECT_EQ(list.get(kValues), &tail);
}

TEST(LLsafe, SetPastTheEndAppendsWithoutDeadlock) {
    int a = 0, b = 0, c = 0;
    LLsafe list;
    list.add(&a);
    list.set(5, &b);  // would block for ever if the add ran under the held mutex
    // The list is now a, b. A negative index appends too, giving a, b, c, and index 0 then
    // replaces a.
    list.set(-1, &c);
    list.set(0, &c);
    EXPECT_EQ(valuesOf(list), (std::vector<void*>{&c, &b, &c}));
    EXPECT_EQ(list.first(), &c);
}

TEST(LLsafe, UnlockedOperationsInsideALockedWalk) {
    int v[6] = {};
    LLsafe list;
    for (int i = 0; i < 4; i++) {
        list.add(&v[i]);
    }
    list.lock();
    LLNode* cursor = nullptr;
    LLNode* before = cursor;
    while (void* value = LL::iterate(&list, &cursor)) {
        if (value == &v[1] || value == &v[3]) {
            // before is the node ahead of the current one, so this unlinks the current node. The
            // cursor must take the result, because its old node has left the list.
            cursor = list.removeNext(before);
        }
        before = cursor;
    }
    list.addUnlocked(&v[4]);
    list.setUnlocked(0, &v[5]);
    list.setUnlocked(9, &v[3]);  // past the end: appended
    // The walk left v[0], v[2]; the append and the two sets make that v[5], v[2], v[4], v[3].
    EXPECT_EQ(list.countUnlocked(), 4);
    EXPECT_EQ(list.getUnlocked(1), &v[2]);
    EXPECT_TRUE(list.removeUnlocked(&v[2]));
    EXPECT_FALSE(list.removeUnlocked(&v[2]));
    list.unlock();
    EXPECT_EQ(valuesOf(list), (std::vector<void*>{&v[5], &v[4], &v[3]}));
    list.lock();
    list.clearUnlocked();
    list.unlock();
    EXPECT_EQ(list.count(), 0);
}

TEST(LLsafe, BulkOperationsHoldTheLock) {
    int v[4] = {};
    LLsafe list;
    LL other;
    for (int& x : v) {
        other.add(&x);
    }
    std::thread adder([&] {
        for (int i = 0; i < 500; i++) {
            list.addList(&other);
        }
    });
    std::thread remover([&] {
        for (int i = 0; i < 500; i++) {
            list.removeList(&other);
        }
    });
    adder.join();
    remover.join();
    // Whole calls never interleave: the list holds complete copies of other.
    EXPECT_EQ(list.count() % 4, 0);

    list.clear();
    list.addList(&other);
    // Adding a list to itself has to stop at the four values it began with: 4 + 4 = 8.
    list.addList(&list);
    EXPECT_EQ(list.count(), 8);
    list.removeList(&list);
    EXPECT_EQ(list.count(), 0);
}

int keyOf(void* value) {
    return *static_cast<int*>(value);
}
// True when a may stand before b. Nulls go last and are tested first, so keyOf() never
// dereferences one.
bool ascending(void* a, void* b) {
    return a != nullptr && (b == nullptr || keyOf(a) <= keyOf(b));
}

TEST(LLsafe, SortUnderTheLock) {
    int keys[5] = {4, 1, 3, 1, 2};
    LLsafe list;
    for (int& k : keys) {
        list.add(&k);
    }
    // The two keys equal to 1 sit at indexes 1 and 3, and the expected order puts index 3 first:
    // ties do not keep the order in which they were added.
    list.sort(ascending);
    EXPECT_EQ(valuesOf(list),
              (std::vector<void*>{&keys[3], &keys[1], &keys[4], &keys[2], &keys[0]}));
}

}  // namespace
