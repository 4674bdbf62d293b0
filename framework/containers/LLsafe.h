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
    void add(void* value) override ZQ_EXCLUDES(mutex_);
    void addFirst(void* value) override ZQ_EXCLUDES(mutex_);
    // Locked walk; past the end the mutex is released before the locked add.
    void set(int index, void* value) override ZQ_EXCLUDES(mutex_);
    bool remove(void* value) override ZQ_EXCLUDES(mutex_);
    void* removeAt(int index) override ZQ_EXCLUDES(mutex_);
    void clear() override ZQ_EXCLUDES(mutex_);
    int count() override ZQ_EXCLUDES(mutex_);
    void* get(int index) override ZQ_EXCLUDES(mutex_);
    // Locked for the whole call; other is read without its own lock.
    void addList(LL* other) override ZQ_EXCLUDES(mutex_);
    void removeList(LL* other) override ZQ_EXCLUDES(mutex_);
    void sort(Before before) override ZQ_EXCLUDES(mutex_);
    // Locked for the whole shuffle, so no other thread sees the list half
    // rebuilt.
    void shuffle() override ZQ_EXCLUDES(mutex_);
    // Inherited unlocked, not atomic: addUnique, insert, removeNext, contains.

    void lock() ZQ_ACQUIRE(mutex_);
    void unlock() ZQ_RELEASE(mutex_);

    // The mutex, for the annotations of callers that lock the list through a
    // wrapper of their own.
    zq_mutex* capability() ZQ_RETURN_CAPABILITY(mutex_) { return &mutex_; }

    // Holds a list's mutex for one scope, whatever leaves it.
    class ZQ_SCOPED_CAPABILITY Held {
    public:
        explicit Held(LLsafe* list) ZQ_ACQUIRE(list->mutex_) : list(list) { list->lock(); }
        ~Held() ZQ_RELEASE() { list->unlock(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        LLsafe* list;
    };

    // For a caller that already holds the mutex.
    void addUnlocked(void* value) ZQ_REQUIRES(mutex_);
    void setUnlocked(int index, void* value) ZQ_REQUIRES(mutex_);
    bool removeUnlocked(void* value) ZQ_REQUIRES(mutex_);
    void clearUnlocked() ZQ_REQUIRES(mutex_);
    int countUnlocked() ZQ_REQUIRES(mutex_);
    void* getUnlocked(int index) ZQ_REQUIRES(mutex_);

    // Locked.
    void* first() ZQ_EXCLUDES(mutex_);

private:
    // Guards the nodes (which live in LL, out of reach of the annotations).
    // The list's own operations lock nothing else under it; a walk under
    // lock() takes what its owner's comment says.
    zq_mutex mutex_;
};
