// ClientList: the open client-to-client connections, and how another user
// can be reached.
#pragma once

class Peer;
class UserMeta;

class ClientList {
public:
    // Reaches user: 0 already connected (out set to the connection), 1 a
    // connection or callback is under way, 2 both ends have low IDs, 3 the
    // user is this client or no callback could be asked, 4 too many
    // connections.
    int connect(UserMeta* user, Peer** out);
};

extern ClientList clientList;
