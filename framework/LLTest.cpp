/*
 * Exercises removal during a walk by moving numbered pairs from a list into an array indexed by
 * number. run fills the list with 0 to 49, then alternates removeTarget with check, which accounts
 * for every number. The pairs belong to the test wherever they are, and release frees both places.
 */
#include "framework/LLTest.h"

#include <cstdlib>
#include <string>

#include "framework/UIInterface.h"

LLTest::~LLTest() {
    release();
}

// Clears the list and nulls the slots after deleting, so that run can start afresh and the
// destructor frees nothing twice.
void LLTest::release() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&pairs, &cursor))
        delete static_cast<IPPort*>(value);
    pairs.clear();
    for (IPPort*& slot : removed) {
        delete slot;
        slot = nullptr;
    }
}

// The new target may lie behind the cursor or be gone already, and then the walk finishes without
// another removal. From 1, drawing 30 and then 10 unlinks 1 and 30 only.
void LLTest::removeTarget(int target) {
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&pairs, &cursor)) {
        IPPort* pair = static_cast<IPPort*>(value);
        if (pair->ip != uint32_t(target)) {
            before = cursor;
            continue;
        }
        // A null before means the pair is at the head. before itself stays put, as it still
        // precedes whatever comes next.
        cursor = pairs.removeNext(before);
        removed[target] = pair;
        target = rand() % pairCount;
    }
}

// The cursor advances only for numbers without a slot. If 7 were lost from both places, the list
// would yield 8 at i = 7 and the check would fail.
bool LLTest::check() {
    LLNode* cursor = nullptr;
    for (int i = 0; i < pairCount; ++i) {
        if (removed[i] != nullptr) {
            if (removed[i]->ip != uint32_t(i))
                return false;
            continue;
        }
        IPPort* next = static_cast<IPPort*>(LL::iterate(&pairs, &cursor));
        if (next == nullptr || next->ip != uint32_t(i))
            return false;
    }
    // Nothing may be left over in the list either.
    return LL::iterate(&pairs, &cursor) == nullptr;
}

bool LLTest::run() {
    globalUI->println(" LL test:");
    release();
    for (int i = 0; i < pairCount; ++i) {
        IPPort* pair = new IPPort();
        pair->ip = uint32_t(i);
        pair->port = i;
        pairs.add(pair);
    }
    // 49 is the last pair, so this walk tests removal at the tail and removes exactly one.
    removeTarget(49);
    if (!check())
        return false;
    removeTarget(1);
    if (!check())
        return false;
    for (int i = 0; i < 25; ++i) {
        removeTarget(rand() % pairCount);
        if (!check())
            return false;
    }

    static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g"};
    LL strings;
    for (const char* letter : letters)
        strings.add(const_cast<char*>(letter));
    // Round 0 prints abcdefg, the order added; the shuffled rounds are printed for the eye and do
    // not affect the result.
    for (int round = 0; round < 3; ++round) {
        if (round > 0)
            strings.shuffle();
        std::string line;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&strings, &cursor))
            line += static_cast<const char*>(value);
        globalUI->println("%s", line.c_str());
    }
    return true;
}
