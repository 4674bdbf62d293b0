#include "framework/SocketPool.h"

#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/Task.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_socket_set.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

namespace {
// How long one cycle waits on the socket set.
constexpr int kWaitMs = 200;
// The pause of a cycle that handed nothing to the workers.
constexpr int kIdleSleepMs = 100;
}  // namespace

SocketPool::SocketPool() = default;

SocketPool::~SocketPool() = default;

void SocketPool::start() {
    if (getState() != STOPPED) {
        return;
    }
    if (!socketSet) {
        socketSet = getProtocol()->create_socket_set();
    }
    Thread::start();
}

void SocketPool::run() {
    bool queued = false;
    try {
        if (socketSet->wait(kWaitMs) > 0) {
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(&connections, &cursor)) {
                Connection* connection = static_cast<Connection*>(value);
                if (connection->poll()) {
                    queueTask(connection);
                    queued = true;
                }
            }
        }
        applyPending();
    } catch (zq_err&) {
        globalUI->debug("*** Exception in socketpool::run()\n");
    }
    if (!queued) {
        zq_milli_sleep(kIdleSleepMs);
    }
}

void SocketPool::queueTask(Task* task) {
    zq_lock lock(&readyQueueMutex);
    readyQueue.add(task);
}

Task* SocketPool::getTask() {
    zq_lock lock(&readyQueueMutex);
    return static_cast<Task*>(readyQueue.removeAt(0));
}

void SocketPool::add(Connection* connection) {
    if (connection == nullptr) {
        return;
    }
    zq_lock lock(&pendingAdditionsMutex);
    if (pendingAdditions.addUnique(connection)) {
        count++;
    }
}

void SocketPool::remove(Connection* connection) {
    if (connection == nullptr) {
        return;
    }
    zq_lock lock(&pendingRemovalsMutex);
    pendingRemovals.addUnique(connection);
}

void SocketPool::applyPending() {
    applyAdditions();
    LL removals;
    takeRemovals(&removals);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&removals, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        if (connections.remove(connection)) {
            count--;
        }
        connection->destroy();
    }
}

void SocketPool::applyAdditions() {
    zq_lock lock(&pendingAdditionsMutex);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&pendingAdditions, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        if (connections.addUnique(connection)) {
            connection->addToSet();
        } else {
            // Counted by add when it was queued: the count stays the number
            // of connections, which limits how many may open.
            count--;
            globalUI->print("ERROR: connection already on list\n");
        }
    }
    pendingAdditions.clear();
}

void SocketPool::takeRemovals(LL* removals) {
    // Taken out of the pending list first, so that a destructor that asks for
    // removals of its own (or of itself) cannot disturb the caller's walk.
    zq_lock lock(&pendingRemovalsMutex);
    removals->addList(&pendingRemovals);
    pendingRemovals.clear();
}

void SocketPool::deleteAll() {
    LL all;
    all.addList(&connections);
    connections.clear();
    {
        zq_lock lock(&pendingAdditionsMutex);
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&pendingAdditions, &cursor)) {
            all.addUnique(value);
        }
        pendingAdditions.clear();
        count = 0;
    }
    {
        // Removals not yet applied may name connections that never reached
        // the list.
        zq_lock lock(&pendingRemovalsMutex);
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&pendingRemovals, &cursor)) {
            all.addUnique(value);
        }
        pendingRemovals.clear();
    }
    // Through destroy, so that connections shared with other threads give up
    // their pool's reference rather than being deleted under them.
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&all, &cursor)) {
        static_cast<Connection*>(value)->destroy();
    }
}
