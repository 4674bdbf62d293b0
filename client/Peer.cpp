#include "client/Peer.h"

// The connection and its messages come later, with the client-to-client protocol.

Peer::Peer(uint32_t ip, int port) {
    user.clientId = ip;
    user.port = uint16_t(port);
}

Peer::~Peer() = default;

const char* Peer::getName() {
    return user.getName();
}

void Peer::askSharedFiles() {}
void Peer::sendIdChange() {}
