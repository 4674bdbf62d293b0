// ClientList: the one list of open client-to-client connections (Peer*), and
// how another user can be reached: connect directly, have the index server
// ask the user to call back, or not at all. It does not own the connections:
// an outgoing one joins once its connect succeeded, an accepted one once its
// hello arrived, and each leaves when it is destroyed. Everything that wants
// to talk to another client goes through connect.
#pragma once

#include <cstdint>

#include "client/peer/PeerRef.h"
#include "framework/containers/LLsafe.h"

class Packet;
class Peer;
class SocketPool;
class UserMeta;

class ClientList : public LLsafe {
public:
    // Results of connect.
    enum {
        alreadyConnected = 0,
        connecting = 1,
        bothLowIds = 2,
        unreachable = 3,
        tooManyConnections = 4,
    };

    // The plain list operations stay for element pointers of other types.
    using LLsafe::add;
    using LLsafe::remove;
    // Appends peer unless it is listed already; it is no longer one of the
    // accepted links waiting for their hello.
    void add(Peer* peer);
    // An accepted link that has not sent its hello yet: not listed, but
    // subject to the idle time-out.
    void addAccepted(Peer* peer);
    // Unlinks peer from both lists.
    void remove(Peer* peer);
    // The first connection whose remote user is user, with a reference taken
    // under the lock; empty if none.
    PeerRef findPeer(UserMeta* user);
    // Whether a listed connection other than peer holds claim's hash (a
    // known one) and whether one holds its client ID (the same high ID, or
    // the same low ID on the same server): peer may not hold those. Only
    // claim's hash, client ID and server IPv4 are read.
    void heldByAnother(Peer* peer, const UserMeta& claim, bool* hashHeld, bool* idHeld);
    // Whether user is this client itself.
    bool isSelf(UserMeta* user);
    // Reaches user: 0 already connected (out set to the connection), 1 a
    // connection or callback is under way, 2 both ends have low IDs, 3 the
    // user is this client or no callback could be asked, 4 too many
    // connections.
    // The connection handed out carries its own reference.
    int connect(UserMeta* user, PeerRef* out);
    // Every listed connection sends its own copy of packet, which is taken
    // over and deleted.
    void broadcast(Packet* packet);
    // Adds elapsed milliseconds to the idle time of every connection, listed
    // or accepted and still silent, and closes those silent for more than
    // Peer::idleLimitMs.
    void tick(int elapsedMs);
    // The peer links that count against maxCon: every connection to another
    // client not yet taken down. Doors, datagram links and the index-server
    // and controller links do not count.
    int peerCount() const;
    // The list itself, for the console's list of connections (walk it under
    // its lock).
    LLsafe* getList() { return this; }

    // The socket loop new connections join; the client's own when none is set.
    void setSocketPool(SocketPool* pool) { socketPool = pool; }

private:
    SocketPool* getPool();
    static void tickList(LLsafe* list, int elapsedMs);

    // Accepted links whose hello has not arrived.
    LLsafe accepted;
    SocketPool* socketPool = nullptr;
};

extern ClientList clientList;
