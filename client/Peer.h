// Peer: one connection to another client, holding that user's record.
#pragma once

#include <cstdint>

#include "client/UserMeta.h"

class Peer {
public:
    // An outgoing connection to a client at ip and port: the remote record
    // starts with that client ID and port.
    Peer(uint32_t ip, int port);
    virtual ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The remote user's record.
    UserMeta* getUser() { return &user; }
    // The remote user's name (its Name tag), null when unknown.
    const char* getName();
    // Sends the shared-files request.
    void askSharedFiles();
    // Tells the peer this client's own client ID and its server's address.
    void sendIdChange();

private:
    UserMeta user;
};
