// PeerDoor: the listening socket that other clients connect to.
#pragma once

#include "framework/DoorTask.h"

class PeerDoor : public DoorTask {
public:
    // Becomes the current listener (peerDoor).
    PeerDoor(SocketPool* pool, int port);
    ~PeerDoor() override;

    bool canAccept() override;
    Connection* makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) override;
};

// The current listener, or null; the client opens one only while it is null.
extern PeerDoor* peerDoor;
