// ClientList: the open client-to-client connections, and how another user
// can be reached.
#pragma once

class Packet;
class Peer;
class UserMeta;

class ClientList {
public:
    // Reaches user: 0 already connected (out set to the connection), 1 a
    // connection or callback is under way, 2 both ends have low IDs, 3 the
    // user is this client or no callback could be asked, 4 too many
    // connections.
    int connect(UserMeta* user, Peer** out);
    // Every listed connection sends its own copy of packet, which is taken
    // over and deleted.
    void broadcast(Packet* packet);
};

extern ClientList clientList;
