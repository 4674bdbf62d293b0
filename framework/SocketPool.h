// The socket loop: the thread that owns every open connection. It keeps them
// in one list that only its own thread touches, waits on their sockets
// together and has each ready connection serviced. Other threads never change
// that list directly: add() and remove() queue the request and the loop
// applies the queued requests at the end of each cycle. The pool also holds
// the ready queue of tasks that workers take and run.
#pragma once

#include <atomic>
#include <memory>

#include "framework/Thread.h"
#include "framework/containers/LL.h"
#include "zqmin/threads/zq_lock.h"

class Connection;
class Task;
class zq_socket_set;

class SocketPool : public Thread {
public:
    SocketPool();
    // Deletes the socket set; the connections themselves are left alone
    // (deleteAll disposes of them).
    ~SocketPool() override;

    // Makes the socket set through the installed protocol, then starts the
    // thread.
    void start() override;
    // One cycle: wait on the set for at most 200 ms, hand each ready
    // connection to the workers, apply the pending requests.
    void run() override;

    // Appends task to the ready queue. Any thread.
    void queueTask(Task* task);
    // Takes the head of the ready queue, or null.
    Task* getTask();
    // Queues connection for addition (once, however often it is asked) and
    // counts it. Null is ignored. Any thread.
    void add(Connection* connection);
    // Queues connection for removal; it is destroyed when the request is
    // applied, whether or not it ever reached the list. Null is ignored.
    void remove(Connection* connection);
    // Applies the pending additions, then the pending removals. Pool thread
    // only (or once the thread has stopped).
    void applyPending();
    // Deletes every connection on the list and every pending addition, each
    // once. Called after the thread has stopped.
    void deleteAll();

    // The connections on the list plus those waiting to be added: the number
    // of open connections other parts of the client read.
    int getCount() const { return count.load(); }
    // The set the connections register their sockets in; null until start().
    zq_socket_set* getSocketSet() const { return socketSet.get(); }

protected:
    // Puts the pending additions on the list and on the set; one already
    // listed is refused with a line and uncounted. Pool thread only.
    void applyAdditions();
    // Moves the pending removals into removals, for the caller to apply.
    void takeRemovals(LL* removals);

    // The open connections; touched only by the pool thread.
    LL connections;
    // Guards pendingAdditions and the count's changes by add(). Taken under
    // the ExServer lock when a link opens; under it only the printed error
    // of a connection added twice.
    zq_mutex pendingAdditionsMutex;
    // Guards pendingRemovals. Never held together with the other two. A leaf:
    // nothing else is locked while it is held.
    zq_mutex pendingRemovalsMutex;
    // Guards readyQueue. Taken after the connect registry's mutex. A leaf:
    // nothing else is locked while it is held.
    zq_mutex readyQueueMutex;
    LL pendingRemovals ZQ_GUARDED_BY(pendingRemovalsMutex);
    LL pendingAdditions ZQ_GUARDED_BY(pendingAdditionsMutex);
    // Tasks waiting for a worker.
    LL readyQueue ZQ_GUARDED_BY(readyQueueMutex);
    // Waited on by the pool thread alone.
    std::unique_ptr<zq_socket_set> socketSet;
    // Read without a lock by other threads.
    std::atomic<int> count{0};
};
