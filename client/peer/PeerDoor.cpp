#include "client/peer/PeerDoor.h"

#include <utility>

#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "framework/SocketPool.h"

PeerDoor* peerDoor = nullptr;

PeerDoor::PeerDoor(SocketPool* pool, int port) : DoorTask(pool, port) {
    peerDoor = this;
}

PeerDoor::~PeerDoor() {
    if (peerDoor == this)
        peerDoor = nullptr;
}

bool PeerDoor::acceptAllowed() {
    // Only peer links count: the doors, the datagram links and the server
    // and controller links in the same socket loop do not.
    return clientList.peerCount() < 2 * preferences.maxCon.load();
}

bool PeerDoor::canAccept() {
    return acceptAllowed();
}

Connection* PeerDoor::makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) {
    return new Peer(std::move(socket), pool);
}
