// A list with its own mutex, for lists that several threads touch. Each
// locking operation is atomic with respect to the others. A thread that walks
// the list brackets the walk with lock and unlock and uses only the unlocked
// operations inside: the mutex is not recursive, so a locking operation
// called while holding it blocks for ever.
#pragma once

#include "framework/containers/LL.h"
#include "zqmin/threads/zq_mutex.h"

class LLsafe : public LL {
public:
    LLsafe() = default;
    ~LLsafe() override;

    // Locked.
    void add(void* value) override;
    void addFirst(void* value) override;
    // Locked walk; past the end the mutex is released before the locked add.
    void set(int index, void* value) override;
    bool remove(void* value) override;
    void* removeAt(int index) override;
    void clear() override;
    int count() override;
    void* get(int index) override;
    // Locked for the whole call; other is read without its own lock.
    void addList(LL* other) override;
    void removeList(LL* other) override;
    void sort(Before before) override;
    // Locked for the whole shuffle, so no other thread sees the list half
    // rebuilt.
    void shuffle() override;
    // Inherited unlocked, not atomic: addUnique, insert, removeNext, contains.

    void lock();
    void unlock();

    // For a caller that already holds the mutex.
    void addUnlocked(void* value);
    void setUnlocked(int index, void* value);
    bool removeUnlocked(void* value);
    void clearUnlocked();
    int countUnlocked();
    void* getUnlocked(int index);

    // Locked.
    void* first();

private:
    zq_mutex mutex_;
};
