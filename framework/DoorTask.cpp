/*
 * Turns a listening socket into a pool member that produces connections. listen opens the socket
 * and joins the pool, poll selects the door when a client is waiting, and doTask accepts that
 * client and adds what makeConnection returns to the same pool. One socket is accepted per step,
 * so further waiting clients are left for later polls.
 */
#include "framework/DoorTask.h"

#include <utility>

#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/zq_error.h"

DoorTask::DoorTask(SocketPool* pool, int port)
    : Connection(std::unique_ptr<zq_socket>(), pool), port(port) {}

void DoorTask::listen(int timeoutMs) {
    // The member is set only on success, so a failed listen can be tried again, while a repeated
    // call on an open door does nothing.
    if (socket != nullptr) {
        return;
    }
    std::unique_ptr<zq_socket> listening =
        getProtocol()->listen(port, timeoutMs, ZQ_SOCK_STREAM, nullptr);
    if (!listening) {
        globalUI->println(
            "Can't Listen for connections. Please adjust your proxy settings in the options tab.");
        return;
    }
    // A client can vanish between poll and accept; a blocking accept would then hold up the thread
    // until another one came.
    listening->set_blocking(false);
    socket = std::move(listening);
    pool->add(this);
}

bool DoorTask::poll() {
    if (busy || socket == nullptr || pool->getSocketSet() == nullptr) {
        return false;
    }
    const int flags = socket->check_in_set(pool->getSocketSet(), ZQ_SOCK_READABLE | ZQ_SOCK_ERROR);
    if (flags & ZQ_SOCK_ERROR) {
        // Stays set, so the door is not polled again while its removal is pending.
        busy = true;
        pool->remove(this);
        return false;
    }
    if (flags & ZQ_SOCK_READABLE) {
        busy = true;
        return true;
    }
    return false;
}

void DoorTask::doTask(SocketPool*) {
    try {
        std::unique_ptr<zq_socket> accepted;
        if (!socket->accept(accepted) || !accepted) {
            globalUI->debug("Door couldn't accept new socket?\n");
        } else if (canAccept()) {
            accepted->set_blocking(false);
            pool->add(makeConnection(std::move(accepted), pool));
        } else {
            // The other side sees its connection closed at once.
            accepted->close();
        }
    } catch (zq_err&) {
        globalUI->debug("*** Exception in Door\n");
    }
    // Reached after a refusal, a failed accept or a caught library error as well, so one bad
    // client does not stop the door from being polled.
    busy = false;
}
