#include "client/chat/ChatCall.h"

#include <utility>

#include "client/peer/ClientList.h"
#include "client/app/CoreUIInterface.h"
#include "client/peer/Peer.h"

namespace {

void reportText(ChatCall* call, const char* text) {
    if (globalCoreUI != nullptr)
        globalCoreUI->callText(call, text);
}

void reportChanged(ChatCall* call) {
    if (globalCoreUI != nullptr)
        globalCoreUI->callChanged(call);
}

}  // namespace

ChatCall::ChatCall(UserMeta* other) {
    user.copy(other);
    PeerRef open;
    const int result = clientList.connect(&user, &open);
    if (result == ClientList::alreadyConnected && open) {
        zq_lock guard(&mutex);
        connection = std::move(open);
        state = CONNECTED;
    } else if (result == ClientList::connecting) {
        state = CONNECTING;
    } else {
        state = CLOSED;
    }
}

bool ChatCall::send(const char* text) {
    zq_lock guard(&mutex);
    if (state.load() != CONNECTED || !connection)
        return false;
    // The reference keeps the connection; one taken down before the calls
    // heard of it takes no more messages.
    if (connection->isGone())
        return false;
    connection->sendChat(text);
    return true;
}

void ChatCall::peerConnected(Peer* peer) {
    if (peer == nullptr || state.load() != CONNECTING)
        return;
    // Judged with what the link holds: a link claiming the user's hash while
    // another connection holds it does not connect the call.
    if (!peer->isUser(&user))
        return;
    {
        zq_lock guard(&mutex);
        connection = PeerRef(peer);
        state = CONNECTED;
    }
    // What the link does not hold stays as the call had it.
    peer->copyClaimOnto(&user);
    reportChanged(this);
}

void ChatCall::refused(UserMeta* other) {
    if (other == nullptr || !user.sameUser(other))
        return;
    state = CLOSED;
    reportText(this, "Is not accepting calls.");
    reportChanged(this);
}

void ChatCall::peerGone(Peer* peer) {
    {
        zq_lock guard(&mutex);
        if (peer == nullptr || connection.get() != peer)
            return;
        connection.reset();
        state = CLOSED;
    }
    reportText(this, "Disconnected.");
    reportChanged(this);
}

void ChatCall::callbackFailed(uint32_t serverIp, uint32_t id) {
    if (user.clientId != id || user.serverIp != serverIp)
        return;
    state = CLOSED;
    reportChanged(this);
}
