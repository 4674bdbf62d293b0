#include "client/ClientList.h"

#include "framework/Packet.h"

// The body comes later, with the open peer connections.

ClientList clientList;

int ClientList::connect(UserMeta*, Peer**) {
    return 3;
}

void ClientList::broadcast(Packet* packet) {
    delete packet;
}
