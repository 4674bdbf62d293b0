#include "framework/Thread.h"

#include "framework/UIInterface.h"
#include "zqmin/threads/zq_thread.h"
#include "zqmin/time/zq_time.h"

namespace {
// The stack size the framework asks for; the base library may use its own.
constexpr int kStackSize = 51200;
}  // namespace

void Thread::start() {
    int expected = STOPPED;
    if (!state.compare_exchange_strong(expected, RUNNING)) {
        return;
    }
    stopFlag = false;
    handle = zq_add_thread(&Thread::trampoline, kStackSize, this);
    if (handle < 0) {
        // No thread will ever set the state, so stop() would wait for ever.
        state = STOPPED;
        globalUI->print("ERROR: couldn't start thread\n");
    }
}

void Thread::trampoline(void* context) {
    static_cast<Thread*>(context)->threadBody();
}

void Thread::threadBody() {
    while (state.load() == RUNNING) {
        run();
    }
    // The owner may delete this object as soon as it sees STOPPED, so the flag
    // is read and exited() runs before that state is stored, and nothing of
    // the object is touched afterwards.
    const bool stoppedFromOutside = stopFlag.load();
    if (!stoppedFromOutside) {
        exited();
    }
    state.store(STOPPED);
}

void Thread::stop(int pollMs) {
    if (state.load() != RUNNING) {
        return;
    }
    // The flag goes first so that the loop's end sees it with the new state.
    stopFlag = true;
    int expected = RUNNING;
    state.compare_exchange_strong(expected, STOP_REQUESTED);
    while (state.load() != STOPPED) {
        zq_milli_sleep(pollMs);
    }
}

void Thread::setPriority(int priority) {
    if (!zq_set_thread_priority(handle, priority)) {
        globalUI->print("Couldn't set priority?\n");
    }
}
