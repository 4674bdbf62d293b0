/*
 * Keeps a locked list of dials in progress. connect records a task and queues it, the task calls
 * done when its dial is over, and from then on the same address and port can be dialled again.
 */
#include "framework/ConnectList.h"

#include "framework/ConnectTask.h"
#include "framework/Connection.h"
#include "framework/SocketPool.h"

ConnectList connectRegistry;

bool ConnectList::connect(SocketPool* pool, Connection* connection) {
    if (connection == nullptr) {
        return true;
    }
    zq_lock lock(&mutex);
    if (find(connection->getIp(), connection->getPort()) != nullptr) {
        return false;
    }
    // The mutex stays held until the task is both listed and queued, so a worker that finishes at
    // once waits in done.
    ConnectTask* task = new ConnectTask(connection, this);
    pending.add(task);
    pool->queueTask(task);
    return true;
}

void ConnectList::done(ConnectTask* task) {
    zq_lock lock(&mutex);
    pending.remove(task);
}

ConnectTask* ConnectList::find(uint32_t ip, int port) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&pending, &cursor)) {
        ConnectTask* task = static_cast<ConnectTask*>(value);
        if (task->getIp() == ip && task->getPort() == port) {
            return task;
        }
    }
    return nullptr;
}
