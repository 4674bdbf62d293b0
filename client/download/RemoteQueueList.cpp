/*
 * Keeps one stamped record per remote user asked for an upload slot and finds it by walking the
 * list from the front under the list's lock. askSlot creates or restamps the record, askedRecently
 * compares the stamp with the clock, and leave and the remove methods drop the record through the
 * shared removeFirst. Time comes from the replaceable nowMs, so stamps and comparisons share one
 * clock.
 */
#include "client/download/RemoteQueueList.h"

#include "client/peer/Peer.h"
#include "client/users/UserMeta.h"
#include "framework/NetworkGlobals.h"
#include "zqmin/time/zq_time.h"

RemoteQueueList remoteQueueList;

namespace {

// An entry stands for the user with that hash; users whose hash is all zero
// are told apart by their client ID and port.
bool isEntryOf(const UserMeta* entry, const UserMeta& remote) {
    // The remote's hash picks the rule. With one, ID and port are not looked at, so a user who
    // returns under a new ID still finds its entry. Without one, an entry that has a hash does not
    // match even at the same ID and port.
    if (remote.hasHash())
        return entry->hash == remote.hash;
    return !entry->hasHash() && entry->clientId == remote.clientId && entry->port == remote.port;
}

}  // namespace

RemoteQueueList::~RemoteQueueList() {
    // Has to happen here: once the base destructor runs, a virtual call no longer reaches this
    // class's clear.
    clear();
}

int64_t RemoteQueueList::realClock() {
    return msSinceStart();
}

void RemoteQueueList::askSlot(Peer* peer) {
    if (peer == nullptr)
        return;
    // Sent before the list is locked, so other threads do not wait for the list during the send.
    peer->askUploadSlot();
    // The connection's record is copied under its own lock, with only what
    // the link holds of it.
    UserMeta remote;
    peer->copyClaim(&remote);
    const int64_t now = nowMs();
    lock();
    LLNode* cursor = nullptr;
    UserMeta* entry = nullptr;
    while (void* value = iterate(this, &cursor)) {
        if (isEntryOf(static_cast<UserMeta*>(value), remote)) {
            entry = static_cast<UserMeta*>(value);
            break;
        }
    }
    if (entry == nullptr) {
        entry = new UserMeta();
        entry->copy(&remote);
        addUnlocked(entry);
    }
    // Reached for new and found entries alike, so asking again restarts the 30 minutes.
    entry->queueTime = now;
    unlock();
}

bool RemoteQueueList::askedRecently(const UserMeta* user) {
    // Low IDs are handed out per server, so ID and port alone would not tell two such users apart.
    if (user == nullptr || !UserMeta::isHighId(user->clientId))
        return false;
    const int64_t now = nowMs();
    bool recent = false;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = iterate(this, &cursor)) {
        UserMeta* entry = static_cast<UserMeta*>(value);
        if (entry->clientId == user->clientId && entry->port == user->port) {
            // An entry stamped at 100,000 is still recent at 1,899,999 and no longer at 1,900,000.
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
    // A link gives up only the place of what it holds of its user.
    if (peer->holdsIdentity()) {
        UserMeta remote;
        peer->copyClaim(&remote);
        removeFirst([&](UserMeta* entry) { return isEntryOf(entry, remote); });
    }
    peer->cancelTransfer();
}

template <typename Match>
void RemoteQueueList::removeFirst(Match match) {
    UserMeta* gone = nullptr;
    lock();
    // Trails cursor by one node, because unlinking needs the predecessor. It is still null when
    // the first entry matches, which makes removeNext take the head.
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
    // The entry is already unlinked, so it can be deleted outside the lock; without a match this
    // deletes null, which does nothing.
    delete gone;
}

void RemoteQueueList::removeById(uint32_t id, int port) {
    removeFirst([&](UserMeta* entry) {
        return entry->clientId == id && entry->port == static_cast<uint16_t>(port);
    });
}

void RemoteQueueList::removeByLowId(uint32_t serverIp, uint32_t id) {
    // The server address is part of the match because the same low ID can exist on several
    // servers.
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
    // Only the records go here; the nodes stay intact for the walk until clearUnlocked drops them
    // under the same hold.
    while (void* value = iterate(this, &cursor))
        delete static_cast<UserMeta*>(value);
    clearUnlocked();
    unlock();
}
