/*
 * Puts a mutex around the LL operations. The locking methods call the base versions by qualified
 * name, because a virtual call back into this class would take the non-recursive mutex twice and
 * block. The Unlocked variants run the same base code without taking the mutex, for callers
 * between lock and unlock.
 */
#include "framework/containers/LLsafe.h"

LLsafe::~LLsafe() = default;

void LLsafe::add(void* value) {
    zq_lock guard(&mutex_);
    LL::add(value);
}

void LLsafe::addFirst(void* value) {
    zq_lock guard(&mutex_);
    LL::addFirst(value);
}

// Does not use LL::set, which appends through the virtual add and would lock again. The inner
// block releases the mutex before add takes it, so another thread may change the list in between
// and the value goes to whatever is then the end.
void LLsafe::set(int index, void* value) {
    if (value == nullptr) {
        return;
    }
    {
        zq_lock guard(&mutex_);
        LLNode* before = nodeBefore(index);
        if (before != nullptr) {
            before->next->value = value;
            return;
        }
    }
    add(value);
}

bool LLsafe::remove(void* value) {
    zq_lock guard(&mutex_);
    return LL::remove(value);
}

void* LLsafe::removeAt(int index) {
    zq_lock guard(&mutex_);
    return LL::removeAt(index);
}

void LLsafe::clear() {
    zq_lock guard(&mutex_);
    LL::clear();
}

int LLsafe::count() {
    zq_lock guard(&mutex_);
    return LL::count();
}

void* LLsafe::get(int index) {
    zq_lock guard(&mutex_);
    return LL::get(index);
}

void LLsafe::addList(LL* other) {
    if (other == nullptr) {
        return;
    }
    zq_lock guard(&mutex_);
    // Up to other's last node as it stands now: a list added to itself
    // doubles once instead of growing for ever.
    LLNode* cursor = nullptr;
    // A list of 3 added to itself stops after 3 steps; for another list, -1 lets the walk run
    // until iterate returns null.
    int n = other == this ? LL::count() : -1;
    while (n != 0) {
        void* value = LL::iterate(other, &cursor);
        if (value == nullptr) {
            break;
        }
        LL::add(value);
        n--;
    }
}

void LLsafe::removeList(LL* other) {
    if (other == nullptr) {
        return;
    }
    zq_lock guard(&mutex_);
    // Walking this list while removing from it would free the node under the cursor, so this case
    // is handled apart.
    if (other == this) {
        LL::clear();  // every value removed once: nothing is left
        return;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(other, &cursor)) {
        LL::remove(value);
    }
}

void LLsafe::sort(Before before) {
    zq_lock guard(&mutex_);
    // The predicate runs with the mutex held and must not call a locking operation of this list.
    LL::sort(before);
}

void LLsafe::shuffle() {
    zq_lock guard(&mutex_);
    // LL::shuffle would call the virtual clear and add, which lock again; permuteValues makes no
    // virtual call.
    permuteValues();
}

void LLsafe::lock() {
    mutex_.lock();
}

void LLsafe::unlock() {
    mutex_.unlock();
}

void LLsafe::addUnlocked(void* value) {
    LL::add(value);
}

void LLsafe::setUnlocked(int index, void* value) {
    if (value == nullptr) {
        return;
    }
    LLNode* before = nodeBefore(index);
    if (before != nullptr) {
        before->next->value = value;
    } else {
        LL::add(value);
    }
}

bool LLsafe::removeUnlocked(void* value) {
    return LL::remove(value);
}

void LLsafe::clearUnlocked() {
    LL::clear();
}

int LLsafe::countUnlocked() {
    return LL::count();
}

void* LLsafe::getUnlocked(int index) {
    return LL::get(index);
}

// LL::first is not virtual, so a call through an LL pointer runs the base version without the
// lock.
void* LLsafe::first() {
    zq_lock guard(&mutex_);
    return LL::first();
}
