// Intrusive reference count for objects that several owners or threads
// share. The object deletes itself when the last reference is given back.
#pragma once

#include <atomic>
#include <cstdint>

class RefCounter {
public:
    RefCounter() = default;
    // A copy is a new object: it starts without references of its own.
    RefCounter(const RefCounter&) : count_(0) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter();

    // Takes one reference.
    void addRef();
    // Gives one back; when none is left (the count is 0 or less) the object
    // deletes itself, so release on an object nobody took a reference to
    // deletes it too. The caller must not touch the object afterwards.
    void release();

private:
    // Atomic: downloads, uploads and searches are taken and dropped from
    // several threads at once.
    std::atomic<int32_t> count_{0};
};
