/*
 * Runs Worker threads against a SocketPool's task queue and checks task order, error handling,
 * idling and sharing. Queued NoteTasks write their ids into a mutex-guarded Journal, which the
 * test thread polls until the expected count is reached. The queue is given raw pointers to tasks
 * the test owns, so each test stops its workers before those tasks go out of scope.
 */
#include "framework/Worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/SocketPool.h"
#include "framework/Task.h"
#include "tests/framework/NetTestSupport.h"
#include "zqmin/zq_error.h"

namespace {

using namespace std::chrono_literals;
using nettest::eventually;

// Records the order in which tasks ran; a task may raise the base library's
// error instead of finishing.
struct Journal {
    std::mutex mutex;
    std::vector<int> ran;
    void note(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(id);
    }
    // Returns a copy made under the lock, so the caller can compare it while a worker is still
    // appending.
    std::vector<int> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
};

class NoteTask : public Task {
public:
    NoteTask(Journal& journal, int id, bool raise) : journal(journal), id(id), raise(raise) {}
    void doTask(SocketPool*) override {
        // The id is noted before the error is raised, so a failing task still counts towards the
        // size the tests wait for.
        journal.note(id);
        if (raise) {
            ZQ_ERROR("task failed");
        }
    }

private:
    Journal& journal;
    int id;
    bool raise;
};

class WorkerTest : public nettest::NetFixture {};

TEST_F(WorkerTest, RunsQueuedTasksInOrderAndSurvivesAnError) {
    ui.verbose = true;
    SocketPool pool;
    Journal journal;
    NoteTask first(journal, 1, false);
    NoteTask failing(journal, 2, true);
    NoteTask third(journal, 3, false);
    pool.queueTask(&first);
    pool.queueTask(&failing);
    pool.queueTask(&third);

    Worker worker(&pool);
    worker.start();
    ASSERT_TRUE(eventually([&] { return journal.get().size() == 3; }));
    worker.stop();

    EXPECT_EQ(journal.get(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ui.text(), "*** Exception in Task\n");
    EXPECT_EQ(pool.getTask(), nullptr);
}

TEST_F(WorkerTest, ErrorLineOnlyInVerboseMode) {
    SocketPool pool;
    Journal journal;
    NoteTask failing(journal, 1, true);
    pool.queueTask(&failing);
    Worker worker(&pool);
    worker.start();
    ASSERT_TRUE(eventually([&] { return journal.get().size() == 1; }));
    // The journal reaches 1 before the task raises its error, so the worker must be stopped before
    // the printed text is checked.
    worker.stop();
    EXPECT_EQ(ui.text(), "");
}

TEST_F(WorkerTest, IdleWorkerPrintsNothingAndPicksUpLateTasks) {
    ui.verbose = true;
    SocketPool pool;
    Journal journal;
    Worker worker(&pool);
    worker.start();
    std::this_thread::sleep_for(250ms);
    NoteTask late(journal, 7, false);
    pool.queueTask(&late);
    ASSERT_TRUE(eventually([&] { return journal.get().size() == 1; }));
    worker.stop();
    EXPECT_EQ(ui.text(), "");
}

TEST_F(WorkerTest, TwoWorkersShareOneQueueAndRunEachTaskOnce) {
    SocketPool pool;
    Journal journal;
    std::vector<std::unique_ptr<NoteTask>> tasks;
    for (int i = 0; i < 200; ++i) {
        tasks.push_back(std::make_unique<NoteTask>(journal, i, false));
        pool.queueTask(tasks.back().get());
    }
    Worker a(&pool);
    Worker b(&pool);
    a.start();
    b.start();
    ASSERT_TRUE(eventually([&] { return journal.get().size() == 200; }));
    a.stop();
    b.stop();
    std::vector<int> ran = journal.get();
    // Two workers may finish in any order, so only the sorted ids are fixed. If task 5 ran twice,
    // index 6 would hold 5.
    std::sort(ran.begin(), ran.end());
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);
    }
}

}  // namespace
