#include "client/PeerDoor.h"

// Peer connections come later, with the client-to-client protocol: until
// then every incoming connection is closed at once.

PeerDoor* peerDoor = nullptr;

PeerDoor::PeerDoor(SocketPool* pool, int port) : DoorTask(pool, port) {
    peerDoor = this;
}

PeerDoor::~PeerDoor() {
    // A newer listener may already have replaced this one, and its pointer must stay.
    if (peerDoor == this)
        peerDoor = nullptr;
}

bool PeerDoor::canAccept() {
    return false;
}

Connection* PeerDoor::makeConnection(std::unique_ptr<zq_socket>, SocketPool*) {
    return nullptr;
}
