// Deletes one connection on a worker, away from the thread that let go of it.
#pragma once

#include "framework/Task.h"

class Connection;

class CleanupTask : public Task {
public:
    explicit CleanupTask(Connection* connection) : connection(connection) {}

    // Deletes the connection, then the task itself.
    void doTask(SocketPool* pool) override;

private:
    Connection* connection;
};
