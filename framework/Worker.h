// The simplest thread: it takes tasks from a socket pool's ready queue and
// runs them, one per pass.
#pragma once

#include "framework/Thread.h"

class SocketPool;

class Worker : public Thread {
public:
    // A stopped worker serving pool's ready queue.
    explicit Worker(SocketPool* pool) : pool(pool) {}

    // Runs the next queued task, or sleeps 100 ms when there is none. A base
    // library error that escapes the task is reported (verbose only) and the
    // worker goes on.
    void run() override;

private:
    SocketPool* pool;
};
