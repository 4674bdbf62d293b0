// The connect registry: every outgoing TCP connection is dialled through it,
// and it refuses a second dial to an IPv4 address and port while one to the
// same pair is still pending.
#pragma once

#include <cstdint>

#include "framework/containers/LL.h"
#include "zqmin/threads/zq_lock.h"

class ConnectTask;
class Connection;
class SocketPool;

class ConnectList {
public:
    ConnectList() = default;
    ConnectList(const ConnectList&) = delete;
    ConnectList& operator=(const ConnectList&) = delete;

    // Hands connection to a new connect task on pool's ready queue and answers
    // true; from then on the task and the pool own it. A null connection
    // answers true and does nothing. When a connect to the same IPv4 address
    // and port is still pending the answer is false and nothing is queued: the
    // connection is then still the caller's, who deletes it once it has let go
    // of its own locks (its destructor may take them).
    [[nodiscard]] bool connect(SocketPool* pool, Connection* connection);
    // Forgets task; called by the task when its dial is over.
    void done(ConnectTask* task);

private:
    // The pending task for ip and port, or null. Caller holds mutex.
    ConnectTask* find(uint32_t ip, int port) ZQ_REQUIRES(mutex);

    // Guards pending. Taken before the pool's ready-queue mutex, the only lock
    // taken under it; a server connect takes it under the server manager's
    // connect lock, a dial for a download under that download's lock.
    zq_mutex mutex;
    // The ConnectTasks now dialling or waiting for a worker.
    LL pending ZQ_GUARDED_BY(mutex);
};

// The one registry of the program.
extern ConnectList connectRegistry;
