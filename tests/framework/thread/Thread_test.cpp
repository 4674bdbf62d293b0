#include "framework/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "tests/framework/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;
using nettest::eventually;

// Counts its passes and the operating-system threads they ran on.
class CountingThread : public Thread {
public:
    void run() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        passes++;
        std::this_thread::sleep_for(1ms);
    }
    void exited() override { exits++; }

    size_t threadCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }

    std::atomic<int> passes{0};
    std::atomic<int> exits{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

// Ends its own loop after one pass, as a one-shot thread does.
class OneShotThread : public Thread {
public:
    void run() override {
        passes++;
        state = STOP_REQUESTED;
    }
    void exited() override {
        // The object is still alive and not yet marked stopped.
        exitSawState = getState();
        exits++;
    }

    std::atomic<int> passes{0};
    std::atomic<int> exits{0};
    std::atomic<int> exitSawState{-1};
};

class ThreadTest : public nettest::NetFixture {};

TEST_F(ThreadTest, NewThreadIsStoppedAndStopReturnsAtOnce) {
    CountingThread thread;
    EXPECT_EQ(thread.getState(), Thread::STOPPED);
    // Returns without waiting for a thread that was never there.
    thread.stop();
    EXPECT_EQ(thread.getState(), Thread::STOPPED);
    EXPECT_EQ(thread.passes.load(), 0);
}

TEST_F(ThreadTest, StartRunsPassesUntilStopOnOneThread) {
    CountingThread thread;
    thread.start();
    EXPECT_EQ(thread.getState(), Thread::RUNNING);
    ASSERT_TRUE(eventually([&] { return thread.passes.load() > 3; }));
    // A second start while running starts no second thread.
    thread.start();
    const int before = thread.passes.load();
    ASSERT_TRUE(eventually([&] { return thread.passes.load() > before + 3; }));
    thread.stop();
    EXPECT_EQ(thread.getState(), Thread::STOPPED);
    EXPECT_EQ(thread.threadCount(), 1u);
    // A stop from outside does not run the exit hook.
    EXPECT_EQ(thread.exits.load(), 0);
    const int after = thread.passes.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(thread.passes.load(), after);
}

TEST_F(ThreadTest, StoppedThreadCanBeStartedAgain) {
    CountingThread thread;
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.passes.load() > 0; }));
    thread.stop();
    const int first = thread.passes.load();
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.passes.load() > first; }));
    thread.stop();
    EXPECT_EQ(thread.getState(), Thread::STOPPED);
}

TEST_F(ThreadTest, LoopEndedByItselfRunsOnePassThenExited) {
    OneShotThread thread;
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.getState() == Thread::STOPPED; }));
    EXPECT_EQ(thread.passes.load(), 1);
    EXPECT_EQ(thread.exits.load(), 1);
    // exited() ran before the stopped state was stored, so an owner that waits
    // for that state may delete the object right away.
    EXPECT_EQ(thread.exitSawState.load(), Thread::STOP_REQUESTED);
    // stop() on the finished thread returns at once.
    thread.stop();
    EXPECT_EQ(thread.exits.load(), 1);
}

TEST_F(ThreadTest, OwnerMayDeleteAsSoonAsItSeesStopped) {
    // Repeated so that ThreadSanitizer and AddressSanitizer see the loop's end
    // race the owner's delete.
    for (int i = 0; i < 50; ++i) {
        auto* thread = new OneShotThread;
        thread->start();
        while (thread->getState() != Thread::STOPPED) {
            std::this_thread::yield();
        }
        delete thread;
    }
}

// Keeps the last printed line in a fixed buffer: where no memory can be had,
// keeping it must not need any.
class FixedUI : public UIInterface {
public:
    void print(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
    }
    char line[128] = "";
};

TEST_F(ThreadTest, FailedStartGoesBackToStoppedAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime itself needs to map memory";
#endif
    // In a child whose address space may not grow, the new thread's stack
    // cannot be mapped. A default stack larger than any the C library keeps
    // for reuse makes the start need a new mapping.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static FixedUI fixed;
        globalUI = &fixed;
        static CountingThread thread;
        pthread_attr_t larger;
        pthread_attr_init(&larger);
        pthread_attr_setstacksize(&larger, size_t(256) << 20);
        pthread_setattr_default_np(&larger);
        rlimit none{0, 0};
        setrlimit(RLIMIT_AS, &none);
        thread.start();
        int code = 0;
        if (thread.getState() != Thread::STOPPED) {
            code = 1;
        } else if (std::strcmp(fixed.line, "ERROR: couldn't start thread\n") != 0) {
            code = 2;
        } else {
            // Stopped, so stop() must not wait for a thread that never came.
            thread.stop();
            usleep(20000);
            if (thread.passes.load() != 0) {
                code = 3;
            }
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ThreadTest, SetPriorityIsQuietWhenGranted) {
    CountingThread thread;
    thread.start();
    thread.setPriority(3);
    thread.stop();
    EXPECT_EQ(ui.text(), "");
}

}  // namespace
