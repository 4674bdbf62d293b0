// Every long-running activity of the client is a Thread: an object that owns
// one operating-system thread, runs one pass of its work per call of run()
// until it is told to stop, and stops cooperatively between passes.
#pragma once

#include <atomic>

class Thread {
public:
    // The states of the loop.
    enum { RUNNING = 0, STOP_REQUESTED = 1, STOPPED = 2 };

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Does not stop the thread: owners call stop() before deleting it.
    virtual ~Thread() = default;

    // Starts the thread when it is stopped; otherwise does nothing. When the
    // operating system refuses the thread, the object stays stopped and a
    // line says so.
    virtual void start();
    // Runs on the thread itself when its loop ended without a stop request
    // (run() set the state to STOP_REQUESTED on its own).
    virtual void exited() {}
    // One pass of the thread's work; called again and again while running.
    virtual void run() = 0;

    // Asks a running thread to stop and waits, polling every pollMs
    // milliseconds, until it has stopped. Returns at once when the thread is
    // not running. Must not be called by the thread on itself.
    void stop(int pollMs = 200);
    // Asks the base library for a new priority; prints a line when refused.
    void setPriority(int priority);

    int getState() const { return state.load(); }

protected:
    // The value the base library's thread start returned.
    int handle = 0;
    // RUNNING, STOP_REQUESTED or STOPPED; written by the stopping thread and
    // by the loop itself, read by both, hence atomic.
    std::atomic<int> state{STOPPED};
    // Set by stop(): tells the loop's end that the stop came from outside.
    std::atomic<bool> stopFlag{false};

private:
    static void trampoline(void* context);
    void threadBody();
};
