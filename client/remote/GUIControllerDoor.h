// GUIControllerDoor: the remote-control listener. Every accepted socket
// becomes a GUIController of the door's owner; logging in decides whether it
// stays.
#pragma once

#include <atomic>
#include <memory>

#include "framework/DoorTask.h"

class TcpipUI;

class GUIControllerDoor : public DoorTask {
public:
    GUIControllerDoor(SocketPool* pool, int port, TcpipUI* owner);
    // Tells the owner that its listener is gone.
    ~GUIControllerDoor() override;

    // A new GUIController over the accepted socket; null once the owner has
    // gone (the socket is then closed).
    Connection* makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) override;
    // The owner has gone: no more controllers are made for it.
    void forgetOwner() { owner = nullptr; }

private:
    // Written by the owner's destructor, read on the socket-loop thread.
    std::atomic<TcpipUI*> owner;
};
