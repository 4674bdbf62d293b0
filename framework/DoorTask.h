// A listening TCP socket that lives in the socket pool like a connection:
// each step accepts one socket and has the subclass make the right kind of
// connection for it (peer connections, remote-controller connections).
#pragma once

#include <memory>

#include "framework/Connection.h"

class DoorTask : public Connection {
public:
    // A door without a socket, in pool, for the local port.
    DoorTask(SocketPool* pool, int port);
    // Connection's: closes and deletes the listening socket.
    ~DoorTask() override = default;

    // Accepts one socket: a new connection of the subclass's kind joins the
    // pool, or, when canAccept says no, the socket is closed at once.
    void doTask(SocketPool* pool) override;
    // Whether a new connection may be accepted; true here.
    bool canAccept() override { return true; }
    // Looks only at readable and error; an error removes the door.
    bool poll() override;

    // A new connection of the subclass's kind over the accepted socket.
    virtual Connection* makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) = 0;

    // Opens the listening socket (once) through the installed protocol and
    // joins the pool; prints a line when that fails. timeoutMs only matters
    // through a proxy.
    void listen(int timeoutMs);

protected:
    // The local port listened on.
    int port;
};
