// Dials one outgoing TCP connection on a worker: the blocking part of every
// connect, so that the socket loop never waits for a remote host.
#pragma once

#include <cstdint>

#include "framework/Task.h"

class ConnectList;
class Connection;

class ConnectTask : public Task {
public:
    // A task for connection, keeping a copy of its IPv4 value and port: the
    // connect registry compares these, since the connection itself may be gone
    // by the time another connect is checked against this task.
    // registry is the one that recorded the task and is told when it is done.
    ConnectTask(Connection* connection, ConnectList* registry);

    // Dials the connection (only an IPv4 address, never a client ID) and waits
    // up to 8000 ms for the connect to finish. Success: the connection gets
    // its socket and pool, is told connected() and joins the pool. Otherwise
    // it is told connectFailed(). In both cases the task leaves the registry
    // and deletes itself.
    void doTask(SocketPool* pool) override;

    uint32_t getIp() const { return ip; }
    int getPort() const { return port; }

private:
    // How long a dialled socket may take to become writable.
    static constexpr int kConnectWaitMs = 8000;

    Connection* connection;
    ConnectList* registry;
    const uint32_t ip;
    const int port;
};
