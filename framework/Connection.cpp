#include "framework/Connection.h"

#include <utility>

#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_socket.h"

namespace {
constexpr int kAllFlags = ZQ_SOCK_READABLE | ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR;
}  // namespace

Connection::Connection(uint32_t ip, int port) : ip(ip), port(port) {
    ipToText(ip, addressText);
}

Connection::Connection(std::unique_ptr<zq_socket> socket, SocketPool* pool)
    : socket(std::move(socket)), pool(pool) {}

Connection::~Connection() {
    busy = true;
    if (socket != nullptr) {
        socket->close();
        socket.reset();
    }
}

void Connection::doTask(SocketPool*) {
    busy = false;
}

void Connection::destroy() {
    if (socket != nullptr && pool != nullptr && pool->getSocketSet() != nullptr) {
        socket->remove_from_set(pool->getSocketSet());
    }
    delete this;
}

void Connection::connectFailed() {
    delete this;
}

bool Connection::poll() {
    if (busy) {
        return false;
    }
    if (closing) {
        busy = true;
        return true;
    }
    if (socket == nullptr || pool == nullptr || pool->getSocketSet() == nullptr) {
        return false;
    }
    readyFlags = socket->check_in_set(pool->getSocketSet(), kAllFlags);
    if (readyFlags & ZQ_SOCK_ERROR) {
        busy = true;
        if (pool != nullptr) {
            pool->remove(this);
        } else {
            globalUI->print("ERROR: socketPool NULL\n");
        }
        return false;
    }
    if (readyFlags & ZQ_SOCK_READABLE) {
        busy = true;
        return true;
    }
    return false;
}

void Connection::addToSet() {
    if (socket != nullptr && pool != nullptr && pool->getSocketSet() != nullptr) {
        socket->add_to_set(pool->getSocketSet(), kAllFlags);
    }
}

const char* Connection::name() {
    return addressText.get();
}

void Connection::setSocket(std::unique_ptr<zq_socket> newSocket, SocketPool* newPool) {
    socket = std::move(newSocket);
    pool = newPool;
}
