// A TCP link of the client: a task around one socket, serviced by a socket
// pool. A connection that is in a pool is never deleted directly: it asks the
// pool to remove it and the pool destroys it at the end of its cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/Task.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_lock.h"

class SocketPool;

class Connection : public Task {
public:
    // An outgoing connection to ip (address bytes in memory order) and port;
    // no socket or pool until it has been dialled.
    Connection(uint32_t ip, int port);
    // A connection over an accepted socket, in pool; IPv4 and port 0.
    Connection(std::unique_ptr<zq_socket> socket, SocketPool* pool);

    // The step: services the socket.
    void doTask(SocketPool* pool) override;
    // Closes and deletes the socket.
    ~Connection() override;
    // Takes the socket out of the pool's set, then deletes the connection. The
    // pool calls it for removed connections.
    virtual void destroy();
    // Called once an outgoing connect has succeeded, before the connection
    // joins its pool; subclasses send their first message here.
    virtual void connected() {}
    // Called when an outgoing connect did not succeed: deletes the connection.
    // Subclasses retry or report instead.
    virtual void connectFailed();
    // On the pool thread: whether the connection needs its step now. Selecting
    // it marks it busy until its step ends.
    virtual bool poll();
    // Registers the socket in the pool's set for readable, writable and error.
    virtual void addToSet();
    // The address text.
    virtual const char* name();

    // Stores the dialled socket and the pool that will service it.
    void setSocket(std::unique_ptr<zq_socket> socket, SocketPool* pool);
    // Asks for removal at the pool's next cycle. Any thread.
    void close() { closing = true; }

    uint32_t getIp() const { return ip; }
    int getPort() const { return port; }
    const char* getAddressText() const { return addressText.get(); }

protected:
    // Held for the whole of each step.
    zq_mutex mutex;
    // Set by close(), from any thread.
    std::atomic<bool> closing{false};
    // Readiness found by the last poll (1 readable, 2 writable, 4 error).
    int readyFlags = 0;
    // Null until connected.
    std::unique_ptr<zq_socket> socket;
    SocketPool* pool = nullptr;
    // True from the poll that selects the connection until its step ends with
    // the connection kept. Written by the step's thread, read by the pool's.
    std::atomic<bool> busy{false};
    // For an outgoing connection the address (or client ID) it was made for;
    // 0 for an accepted one until a subclass fills it.
    uint32_t ip = 0;
    int port = 0;
    // The IPv4 text form of ip for an outgoing connection, empty otherwise.
    zq_str addressText;
};
