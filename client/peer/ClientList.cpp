#include "client/peer/ClientList.h"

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
    lock();
    if (!contains(peer))
        addUnlocked(peer);
    unlock();
}

void ClientList::remove(Peer* peer) {
    LLsafe::remove(peer);
}

Peer* ClientList::findPeer(UserMeta* user) {
    if (user == nullptr)
        return nullptr;
    Peer* found = nullptr;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor)) {
        Peer* peer = static_cast<Peer*>(value);
        if (peer->isUser(user)) {
            found = peer;
            break;
        }
    }
    unlock();
    return found;
}

bool ClientList::isSelf(UserMeta* user) {
    if (user == nullptr)
        return false;
    const uint32_t own = preferences.getClientID();
    if (user->clientId != own)
        return false;
    if (UserMeta::isHighId(own))
        return uint16_t(user->port) == uint16_t(preferences.port.load());
    return user->serverIp == preferences.getServerIP();
}

int ClientList::connect(UserMeta* user, Peer** out) {
    if (user == nullptr || isSelf(user))
        return unreachable;
    if (Peer* open = findPeer(user)) {
        if (out != nullptr)
            *out = open;
        return alreadyConnected;
    }
    SocketPool* pool = getPool();
    if (pool->getCount() >= preferences.maxCon.load()) {
        globalUI->debug("Can't accept more connections.\n");
        return tooManyConnections;
    }
    if (UserMeta::isHighId(user->clientId)) {
        Peer* peer = new Peer(user->clientId, user->port);
        // A dial to the same address and port is under way: that one answers.
        if (!connectRegistry.connect(pool, peer))
            delete peer;
        return connecting;
    }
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
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor)) {
        Peer* peer = static_cast<Peer*>(value);
        // The socket loop removes it on its next pass; it leaves the list
        // when it is destroyed.
        if (peer->addIdleTime(elapsedMs) > Peer::idleLimitMs)
            peer->close();
    }
    unlock();
}
