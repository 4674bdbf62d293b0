#include "client/download/RemoteQueueList.h"

#include "client/peer/Peer.h"
#include "client/users/UserMeta.h"
#include "framework/NetworkGlobals.h"
#include "zqmin/time/zq_time.h"

RemoteQueueList remoteQueueList;

RemoteQueueList::~RemoteQueueList() {
    clear();
}

int RemoteQueueList::realClock() {
    zq_time now;
    return milli_diff(now, programStartTime);
}

void RemoteQueueList::askSlot(Peer* peer) {
    if (peer == nullptr)
        return;
    peer->askUploadSlot();
    // The connection's record is copied under its own lock; the hash alone
    // finds the entry.
    UserMeta remote;
    peer->copyUser(&remote);
    const int now = nowMs();
    lock();
    LLNode* cursor = nullptr;
    UserMeta* entry = nullptr;
    while (void* value = iterate(this, &cursor)) {
        if (static_cast<UserMeta*>(value)->hash == remote.hash) {
            entry = static_cast<UserMeta*>(value);
            break;
        }
    }
    if (entry == nullptr) {
        entry = new UserMeta();
        entry->copy(&remote);
        addUnlocked(entry);
    }
    entry->queueTime = now;
    unlock();
}

bool RemoteQueueList::askedRecently(const UserMeta* user) {
    if (user == nullptr || !UserMeta::isHighId(user->clientId))
        return false;
    const int now = nowMs();
    bool recent = false;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = iterate(this, &cursor)) {
        UserMeta* entry = static_cast<UserMeta*>(value);
        if (entry->clientId == user->clientId && entry->port == user->port) {
            recent = now - entry->queueTime < recentMs;
            break;
        }
    }
    unlock();
    return recent;
}

void RemoteQueueList::leave(Peer* peer) {
    if (peer == nullptr)
        return;
    UserMeta remote;
    peer->copyUser(&remote);
    removeFirst([&](UserMeta* entry) { return entry->hash == remote.hash; });
    peer->cancelTransfer();
}

template <typename Match>
void RemoteQueueList::removeFirst(Match match) {
    UserMeta* gone = nullptr;
    lock();
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = iterate(this, &cursor)) {
        if (match(static_cast<UserMeta*>(value))) {
            removeNext(before);
            gone = static_cast<UserMeta*>(value);
            break;
        }
        before = cursor;
    }
    unlock();
    delete gone;
}

void RemoteQueueList::removeById(uint32_t id, int port) {
    removeFirst([&](UserMeta* entry) {
        return entry->clientId == id && entry->port == static_cast<uint16_t>(port);
    });
}

void RemoteQueueList::removeByLowId(uint32_t serverIp, uint32_t id) {
    removeFirst(
        [&](UserMeta* entry) { return entry->clientId == id && entry->serverIp == serverIp; });
}

UserMeta* RemoteQueueList::find(const MD4Hash& hash) {
    UserMeta* found = nullptr;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = iterate(this, &cursor)) {
        if (static_cast<UserMeta*>(value)->hash == hash) {
            found = static_cast<UserMeta*>(value);
            break;
        }
    }
    unlock();
    return found;
}

void RemoteQueueList::clear() {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = iterate(this, &cursor))
        delete static_cast<UserMeta*>(value);
    clearUnlocked();
    unlock();
}
