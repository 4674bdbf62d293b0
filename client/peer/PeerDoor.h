// PeerDoor: the listening socket that other clients connect to; each accepted
// socket becomes a Peer, which joins the open connections once its hello
// arrives.
#pragma once

#include "framework/DoorTask.h"

class PeerDoor : public DoorTask {
public:
    // Becomes the current listener (peerDoor).
    PeerDoor(SocketPool* pool, int port);
    // Stops being the current listener.
    ~PeerDoor() override;

    // acceptAllowed.
    bool canAccept() override;
    // A new Peer over the accepted socket in pool.
    Connection* makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) override;

    // True while the socket loop holds fewer than twice the maximum number of
    // connections (maxCon): other clients may still reach this one when its
    // own dialling has stopped at maxCon.
    bool acceptAllowed();
};

// The current listener, or null; the client opens one only while it is null.
extern PeerDoor* peerDoor;
