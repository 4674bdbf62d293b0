#include "client/chat/ChatCallList.h"

#include "client/chat/ChatCall.h"
#include "client/app/CoreUIInterface.h"
#include "client/users/FriendList.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "client/users/UserMeta.h"

ChatCallList chatCallList;

namespace {

// The calls' user hashes tell users apart; a user whose hash has not arrived
// yet (all zero) is known by client ID and server alone, so that two
// strangers without hashes never share a call.
bool sameCallUser(UserMeta* callUser, UserMeta* other) {
    if (callUser->hasHash() && other->hasHash())
        return callUser->hash == other->hash;
    return callUser->sameUser(other);
}

}  // namespace

ChatCallList::~ChatCallList() {
    deleteAll();
}

void ChatCallList::deleteAll() {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor))
        delete static_cast<ChatCall*>(value);
    clearUnlocked();
    unlock();
}

ChatCall* ChatCallList::findUnlocked(UserMeta* user) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor)) {
        ChatCall* call = static_cast<ChatCall*>(value);
        if (sameCallUser(call->getUser(), user))
            return call;
    }
    return nullptr;
}

ChatCall* ChatCallList::find(UserMeta* user) {
    if (user == nullptr)
        return nullptr;
    lock();
    ChatCall* call = findUnlocked(user);
    unlock();
    return call;
}

ChatCall* ChatCallList::getOrOpen(UserMeta* user) {
    // A user known by neither hash nor address cannot be told from any
    // other: no call is opened for it.
    if (user == nullptr || (!user->hasHash() && user->clientId == 0))
        return nullptr;
    if (ChatCall* call = find(user))
        return call;
    // The new call asks the open connections for the user, which must not
    // happen under this list's lock; a call that another thread opened for
    // the same user meanwhile wins.
    ChatCall* fresh = new ChatCall(user);
    lock();
    ChatCall* call = findUnlocked(user);
    if (call == nullptr) {
        addUnlocked(fresh);
        call = fresh;
        fresh = nullptr;
    }
    unlock();
    delete fresh;
    return call;
}

bool ChatCallList::gotMessage(UserMeta* sender, const char* text) {
    if (sender == nullptr)
        return false;
    const int allow = preferences.pmAllow.load();
    if (allow == PM_CALLS_ONLY || allow == PM_FRIENDS_AND_CALLS) {
        bool known = find(sender) != nullptr;
        // A sender whose hash is unknown could pass for any friend whose
        // hash is unknown too: only a known hash names a friend.
        if (!known && allow == PM_FRIENDS_AND_CALLS)
            known = sender->hasHash() && friendList.findByHash(sender->hash) != nullptr;
        if (!known)
            return false;
    }
    ChatCall* call = getOrOpen(sender);
    if (call != nullptr && globalCoreUI != nullptr)
        globalCoreUI->callText(call, text != nullptr ? text : "");
    return true;
}

void ChatCallList::refused(UserMeta* user) {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor))
        static_cast<ChatCall*>(value)->refused(user);
    unlock();
}

void ChatCallList::peerConnected(Peer* peer) {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor))
        static_cast<ChatCall*>(value)->peerConnected(peer);
    unlock();
}

void ChatCallList::peerGone(Peer* peer) {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor))
        static_cast<ChatCall*>(value)->peerGone(peer);
    unlock();
}

void ChatCallList::callbackFailed(uint32_t serverIp, uint32_t id) {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(this, &cursor))
        static_cast<ChatCall*>(value)->callbackFailed(serverIp, id);
    unlock();
}
