/*
 * Exercises thread starts and counts, locking, per-thread values, and failures of a start or of a
 * running thread function. Most thread functions get a pointer to data on the test's stack, record
 * what they saw and signal a semaphore, so a test must wait before it reads results or leaves the
 * scope. Failures that would disturb or end the test process run in a forked child or a helper
 * program and are judged by exit status.
 */
#include "zqmin/threads/linux/zq_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "tests/support/TestSupport.h"
#include "zqmin/threads/linux/zq_lock.h"
#include "zqmin/threads/linux/zq_mutex.h"
#include "zqmin/threads/linux/zq_semaphore.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

namespace {

// Both threads may write seen and ran_elsewhere at once, hence the atomics. starter is taken
// during construction, so the object must be built on the thread that starts the others.
struct Started {
    zq_semaphore done;
    std::atomic<int> seen{0};
    std::atomic<bool> ran_elsewhere{false};
    zq_thread_id starter = zq_get_thread_id();
};

struct Context {
    Started* started;
    int value;
};

void record_value(void* argument) {
    Context* c = static_cast<Context*>(argument);
    c->started->seen.fetch_add(c->value);
    if (!pthread_equal(zq_get_thread_id(), c->started->starter))
        c->started->ran_elsewhere = true;
    // Comes last, so a test that has consumed this signal finds the writes above complete.
    c->started->done.signal();
}

TEST(zq_thread, TwoQuickStartsRunEachFunctionWithItsOwnContext) {
    Started started;
    Context one{&started, 1};
    Context two{&started, 10};
    EXPECT_EQ(zq_add_thread(record_value, 0, &one), 0);
    EXPECT_EQ(zq_add_thread(record_value, 65536, &two), 0);
    EXPECT_TRUE(started.done.wait(10000));
    EXPECT_TRUE(started.done.wait(10000));
    // 1 + 10; if both threads got the same context the sum would be 2 or 20.
    EXPECT_EQ(started.seen.load(), 11);
    EXPECT_TRUE(started.ran_elsewhere);
    // The signals come from inside the functions, so they do not show that the threads have left
    // the count yet.
    zq_wait_all_threads();
    EXPECT_EQ(zq_get_thread_count(), 0);
}

void wait_for_release(void* argument) {
    // Has no deadline, so the thread stays counted until the test signals.
    static_cast<zq_semaphore*>(argument)->wait(0);
}

TEST(zq_thread, WaitAllThreadsReturnsOnlyWhenEveryFunctionHasReturned) {
    zq_semaphore release;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(zq_add_thread(wait_for_release, 0, &release), 0);
    EXPECT_EQ(zq_get_thread_count(), 3);
    for (int i = 0; i < 3; i++)
        release.signal();
    zq_wait_all_threads();
    EXPECT_EQ(zq_get_thread_count(), 0);
}

// value may be touched only while mutex is held; finished is signalled outside the lock.
struct Counter {
    zq_mutex mutex;
    long value ZQ_GUARDED_BY(mutex) = 0;
    zq_semaphore finished;
};

void count_up(void* argument) {
    Counter* c = static_cast<Counter*>(argument);
    for (int i = 0; i < 10000; i++) {
        zq_lock lock(&c->mutex);
        c->value++;
    }
    c->finished.signal();
}

TEST(zq_lock, GuardsACounterAcrossThreads) {
    Counter c;
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(zq_add_thread(count_up, 0, &c), 0);
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(c.finished.wait(30000));
    // The counting is over, but the access still keeps to the rule declared on value. Four threads
    // of 10000 steps give 40000 when no increment is lost.
    zq_lock lock(&c.mutex);
    EXPECT_EQ(c.value, 40000);
}

struct KeyCheck {
    zq_thread_key key;
    // Starts non-null, so a null found later must have been stored by the thread; after_set starts
    // null for the opposite reason.
    void* seen = reinterpret_cast<void*>(1);
    void* after_set = nullptr;
    zq_semaphore done;
};

void check_key(void* argument) {
    KeyCheck* k = static_cast<KeyCheck*>(argument);
    k->seen = zq_get_thread_value(k->key);
    int own = 0;
    zq_set_thread_value(k->key, &own);
    // Serves as a flag: own ends with this function, so the pointer may be compared with null but
    // not followed.
    k->after_set = zq_get_thread_value(k->key) == &own ? &own : nullptr;
    k->done.signal();
}

TEST(zq_thread, ThreadValuesStartNullInEveryThread) {
    KeyCheck k;
    k.key = zq_create_thread_key();
    EXPECT_EQ(zq_get_thread_value(k.key), nullptr);
    int mine = 0;
    // Set before the thread starts, so a value shared between threads would show up there as &mine
    // instead of null.
    zq_set_thread_value(k.key, &mine);
    ASSERT_EQ(zq_add_thread(check_key, 0, &k), 0);
    ASSERT_TRUE(k.done.wait(10000));
    EXPECT_EQ(k.seen, nullptr);
    EXPECT_NE(k.after_set, nullptr);
    EXPECT_EQ(zq_get_thread_value(k.key), &mine);  // the other thread's value stayed its own
    zq_wait_all_threads();
    zq_delete_thread_key(k.key);
}

TEST(zq_thread, OperationsMissingOnThisPlatformRaiseTheirError) {
    for (void (*operation)(int) : {zq_kill_thread, zq_suspend_thread, zq_resume_thread}) {
        try {
            operation(0);
            ADD_FAILURE() << "no error raised";
        } catch (const zq_err& e) {
            EXPECT_STREQ(e.message(), "implemenet_me");
        }
    }
    EXPECT_TRUE(zq_set_thread_priority(0, 5));
}

std::atomic<bool> never_started_ran{false};
void must_not_run(void*) {
    never_started_ran = true;
}

TEST(zq_thread, AFailedStartIsReportedAndLeavesTheCountAsItWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime itself needs to map memory";
#endif
    // In a child whose address space may not grow, the new thread's stack
    // cannot be mapped. The C library keeps the stacks of threads that have
    // ended for reuse; asking for a larger default stack than any of those
    // makes the start need a new mapping even after the other tests here.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_attr_t larger;
        pthread_attr_init(&larger);
        pthread_attr_setstacksize(&larger, size_t(256) << 20);
        pthread_setattr_default_np(&larger);
        // Applies to new mappings; memory the child already has stays usable.
        rlimit none{0, 0};
        setrlimit(RLIMIT_AS, &none);
        int result = zq_add_thread(must_not_run, 0, nullptr);
        // 0 is success. A start that wrongly succeeds gives 10, and a reported failure with a
        // wrong count gives 10 - 1 = 9.
        int code = result == -1 && zq_get_thread_count() == 0 ? 0 : 10 + result;
        // Gives a thread that did start time to run and set the flag.
        zq_milli_sleep(20);
        if (never_started_ran)
            code = 20;
        // Skips exit handlers and the flushing of stdio buffers inherited from the parent, which
        // could print its text twice.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The helper program starts one thread whose function fails as its argument
// says, while the main thread waits.
struct ThreadErrorCase {
    const char* how;
    const char* line;
};

TEST(zq_thread, AnErrorLeavingAThreadEndsTheProcessWithFailure) {
    const ThreadErrorCase cases[] = {
        {"zq_err", "Thread error : x\n"},
        {"other", "Thread unkown error\n"},
    };
    for (const ThreadErrorCase& c : cases) {
        testsupport::Process p({testsupport::testBinDir() + "/zq_thread_error_prog", c.how});
        std::string out = p.readAll(std::chrono::seconds(20));
        int status = p.wait(std::chrono::seconds(20));
        // The exact match also shows that text printed before the failure comes out first and that
        // "still running" is absent.
        EXPECT_EQ(out, std::string("started\n") + c.line) << c.how;
        EXPECT_EQ(status, 1) << c.how;
    }
}

}  // namespace
