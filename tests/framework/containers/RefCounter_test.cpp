#include "framework/containers/RefCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its own deletions.
class Shared : public RefCounter {
public:
    explicit Shared(std::atomic<int>* deleted) : deleted_(deleted) {}
    Shared(const Shared& other) = default;
    ~Shared() override { ++*deleted_; }

private:
    std::atomic<int>* deleted_;
};

TEST(RefCounter, LastReleaseDeletes) {
    std::atomic<int> deleted{0};
    Shared* once = new Shared(&deleted);
    once->addRef();
    once->release();
    EXPECT_EQ(deleted, 1);

    Shared* fresh = new Shared(&deleted);  // nobody took a reference
    fresh->release();
    EXPECT_EQ(deleted, 2);

    Shared* twice = new Shared(&deleted);
    twice->addRef();
    twice->addRef();
    twice->release();
    EXPECT_EQ(deleted, 2);
    twice->release();
    EXPECT_EQ(deleted, 3);
}

TEST(RefCounter, ACopyHasNoReferencesOfItsOwn) {
    std::atomic<int> deleted{0};
    Shared* original = new Shared(&deleted);
    original->addRef();
    original->addRef();
    Shared* copy = new Shared(*original);
    copy->release();  // the copy's count starts at 0
    EXPECT_EQ(deleted, 1);
    original->release();
    EXPECT_EQ(deleted, 1);
    original->release();
    EXPECT_EQ(deleted, 2);
}

TEST(RefCounter, ReferencesFromSeveralThreads) {
    // Each thread takes and drops references at the same time as the others
    // and finally drops the one it was handed; the object goes exactly once,
    // after the last of them.
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; round++) {
        std::atomic<int> deleted{0};
        Shared* object = new Shared(&deleted);
        for (int t = 0; t < kThreads; t++) {
            object->addRef();
        }
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; i++) {
                    object->addRef();
                    object->release();
                }
                if (--running == 0) {
                    EXPECT_EQ(deleted, 0);
                }
                object->release();
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(deleted, 1);
    }
}

}  // namespace
