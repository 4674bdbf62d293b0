/*
 * Tracks peer connections in two lists, the object itself for open links and accepted for links
 * still waiting for their hello, and decides how a user is reached. connect looks for an existing
 * link first, then dials a high ID directly, and otherwise asks for a callback through the index
 * server. The walks hold the list's lock because a connection unlinks itself when it is taken
 * down, and findPeer takes its reference before giving up that lock. The connection limit rests on
 * a live counter kept by Peer, not on the length of either list.
 */
#include "client/peer/ClientList.h"

#include <utility>

#include "client/app/ClientApp.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "client/server/ServerManager.h"
#include "client/users/UserMeta.h"
#include "framework/ConnectList.h"
#include "framework/Packet.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"

ClientList clientList;

SocketPool* ClientList::getPool() {
    return socketPool != nullptr ? socketPool : &clientApp.socketPool;
}

void ClientList::add(Peer* peer) {
    if (peer == nullptr)
        return;
    // The test and the append share one hold of the lock, so two callers cannot both list the same
    // peer.
    lock();
    if (!contains(peer))
        addUnlocked(peer);
    unlock();
    accepted.remove(peer);
}

void ClientList::addAccepted(Peer* peer) {
    if (peer != nullptr)
        accepted.add(peer);
}

void ClientList::remove(Peer* peer) {
    LLsafe::remove(peer);
    accepted.remove(peer);
}

PeerRef ClientList::findPeer(UserMeta* user) {
    PeerRef found;
    if (user == nullptr)
        return found;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor)) {
        Peer* peer = static_cast<Peer*>(value);
        // A listed connection is alive while the lock is held: it leaves the
        // list first thing when it is taken down.
        if (peer->isUser(user)) {
            found = PeerRef(peer);
            break;
        }
    }
    unlock();
    return found;
}

void ClientList::heldByAnother(Peer* peer, const UserMeta& claim, bool* hashHeld, bool* idHeld) {
    *hashHeld = false;
    *idHeld = false;
    // The hash alone and the ID alone, each put to the other links.
    UserMeta byHash;
    byHash.hash = claim.hash;
    UserMeta byId;
    byId.clientId = claim.clientId;
    byId.serverIp = claim.serverIp;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor)) {
        Peer* other = static_cast<Peer*>(value);
        if (other == peer || other->isGone())
            continue;
        // isUser judges with what the other link holds: only holders count.
        if (claim.hasHash() && other->isUser(&byHash))
            *hashHeld = true;
        // The walk does not stop at the first match, since the hash and the ID may be held by two
        // different links.
        if (other->isUser(&byId))
            *idHeld = true;
    }
    unlock();
}

int ClientList::peerCount() const {
    return Peer::liveCount();
}

bool ClientList::isSelf(UserMeta* user) {
    if (user == nullptr)
        return false;
    const uint32_t own = preferences.getClientID();
    if (user->clientId != own)
        return false;
    // A high ID is also the address that gets dialled, so clients sharing one address are told
    // apart by port.
    if (UserMeta::isHighId(own))
        return uint16_t(user->port) == uint16_t(preferences.port.load());
    // A low ID means something only on its own server: the same number on another server is
    // another user.
    return user->serverIp == preferences.getServerIP();
}

int ClientList::connect(UserMeta* user, PeerRef* out) {
    if (user == nullptr || isSelf(user))
        return unreachable;
    // Looked up before the limit is tested, so a user already linked is still found when no new
    // connection is allowed.
    if (PeerRef open = findPeer(user)) {
        if (out != nullptr)
            *out = std::move(open);
        return alreadyConnected;
    }
    SocketPool* pool = getPool();
    // Dials in progress and silent accepted links count too. With maxCon at 50, a call that finds
    // 49 goes on and one that finds 50 is refused.
    if (peerCount() >= preferences.maxCon.load()) {
        globalUI->debug("Can't accept more connections.\n");
        return tooManyConnections;
    }
    if (UserMeta::isHighId(user->clientId)) {
        Peer* peer = new Peer(user->clientId, user->port);
        // A dial to the same address and port is under way: that one answers.
        if (!connectRegistry.connect(pool, peer))
            peer->release();
        return connecting;
    }
    // A user with a low ID has to connect to this client, which works only if this client has a
    // high ID.
    if (!UserMeta::isHighId(preferences.getClientID()))
        return bothLowIds;
    return serverManager.askCallback(user->serverIp, user->serverPort, user->clientId)
               ? connecting
               : unreachable;
}

void ClientList::broadcast(Packet* packet) {
    if (packet == nullptr)
        return;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor))
        static_cast<Peer*>(value)->send(packet->clone());
    unlock();
    delete packet;
}

void ClientList::tick(int elapsedMs) {
    tickList(this, elapsedMs);
    tickList(&accepted, elapsedMs);
}

void ClientList::tickList(LLsafe* list, int elapsedMs) {
    list->lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        Peer* peer = static_cast<Peer*>(value);
        // The socket loop removes it on its next pass; it leaves the list
        // when it is destroyed.
        if (peer->addIdleTime(elapsedMs) > Peer::idleLimitMs)
            peer->close();
    }
    list->unlock();
}
