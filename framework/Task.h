// A unit of work run by the socket loop or by a worker thread. Connections,
// the connect task and the cleanup task are tasks.
#pragma once

class SocketPool;

class Task {
public:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task() = default;

    // One piece of work on behalf of pool. A task looks after its own
    // lifetime: whoever runs it neither keeps nor deletes it afterwards.
    virtual void doTask(SocketPool* pool) = 0;
};
