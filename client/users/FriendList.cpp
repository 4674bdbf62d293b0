/*
 * Keeps the friend list in step with peer connections and runs one file-list request at a time.
 * askFileList stores the friend in selected and asks at once when a connection is open; otherwise
 * the request waits until peerConnected finds that friend. gotFileList accepts a list only from
 * the selected friend and then clears the selection. The list's lock covers each walk and field
 * change, while UI change notices and deletions happen after it is released.
 */
#include "client/users/FriendList.h"

#include "client/peer/ClientList.h"
#include "client/app/CoreUIInterface.h"
#include "client/files/FileList.h"
#include "client/app/LanguageTexts.h"
#include "client/peer/Peer.h"
#include "client/users/UserMeta.h"
#include "framework/UIInterface.h"
#include "framework/containers/LLsafe.h"

FriendList friendList;

namespace {

// The records go first, then the list that held them. Null is accepted because the first list
// received replaces nothing.
void deleteFileList(FileList* list) {
    if (!list)
        return;
    list->deleteAll();
    delete list;
}

void notifyFriendsChanged() {
    if (globalCoreUI)
        globalCoreUI->friendsChanged();
}

}  // namespace

FriendList::FriendList() = default;

// selected points into the list, so it is cleared before deleteAll frees the friends.
FriendList::~FriendList() {
    deleteFileList(lastFileList);
    lastFileList = nullptr;
    selected = nullptr;
    deleteAll();
}

// The search and the append share one hold of the lock, so two threads adding the same user cannot
// both find it missing. The caller keeps its record; the copy starts as not connected, since copy
// leaves the friend state out.
void FriendList::add(UserMeta* user) {
    if (!user)
        return;
    LLsafe* list = getList();
    list->lock();
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(list, &cursor)) {
        if (static_cast<UserMeta*>(v)->sameUser(user)) {
            list->unlock();
            return;
        }
    }
    UserMeta* copy = new UserMeta();
    copy->copy(user);
    list->addUnlocked(copy);
    list->unlock();
}

bool FriendList::addByAddress(uint32_t ip, int port) {
    if (ip == 0)
        return false;
    UserMeta user;
    user.clientId = ip;
    // The cast keeps the low 16 bits, so a port passed as a negative 16-bit value is restored:
    // -20000 is stored as 45536.
    user.port = uint16_t(port);
    add(&user);
    return true;
}

void FriendList::remove(UserMeta* friendRecord) {
    if (!friendRecord)
        return;
    LLsafe* list = getList();
    list->lock();
    // Only a record that was really in the list is deleted. Once it is unlinked and no longer
    // selected, no walk can reach it, so the delete can wait until the lock is released.
    bool listed = list->removeUnlocked(friendRecord);
    if (listed && selected == friendRecord)
        selected = nullptr;
    list->unlock();
    if (listed)
        delete friendRecord;
}

UserMeta* FriendList::findUnlocked(Peer* peer) {
    // Judged with what the link holds: a link claiming a friend's hash while
    // another connection holds it is not that friend.
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(getList(), &cursor)) {
        UserMeta* f = static_cast<UserMeta*>(v);
        if (peer->isUser(f))
            return f;
    }
    return nullptr;
}

void FriendList::askForFiles(Peer* peer, const char* name) {
    globalUI->println("%s %s %s", languageText(STRINGS_ASKING), name ? name : "",
                      languageText(STRINGS_FOR_FILE_LIST));
    peer->askSharedFiles();
}

void FriendList::peerConnected(Peer* peer) {
    if (!peer)
        return;
    lock();
    UserMeta* f = findUnlocked(peer);
    if (!f) {
        unlock();
        return;
    }
    f->friendState = UserMeta::FRIEND_CONNECTED;
    // What the link does not hold stays as the friend had it.
    peer->copyClaimOnto(f);
    // The selection lasts until a list arrives, so a friend that reconnects before answering is
    // asked again.
    if (f == selected)
        askForFiles(peer, f->getName());
    unlock();
    notifyFriendsChanged();
}

void FriendList::peerDisconnected(Peer* peer) {
    if (!peer)
        return;
    lock();
    UserMeta* f = findUnlocked(peer);
    if (f)
        f->friendState = UserMeta::FRIEND_NOT_CONNECTED;
    unlock();
    // Here f only tells whether a friend matched; it is not dereferenced without the lock.
    if (f)
        notifyFriendsChanged();
}

void FriendList::callbackFailed(uint32_t, uint32_t) {}

int FriendList::reach(UserMeta* friendRecord, PeerRef* out) {
    return clientList.connect(friendRecord, out);
}

void FriendList::askFileList(UserMeta* friendRecord) {
    lock();
    // Selected before reach is called, so that a hello completing meanwhile already finds the
    // friend selected. A null record just clears the selection.
    selected = friendRecord;
    unlock();
    if (!friendRecord)
        return;
    if (friendRecord->clientId == 0) {
        globalUI->println("Need to look for user. Not yet implemented.");
        return;
    }
    PeerRef peer;
    // The connection code runs without the list's lock; the state changes
    // take it, as the socket-loop thread changes states under it too.
    switch (reach(friendRecord, &peer)) {
        case 0:
            if (peer)
                askForFiles(peer.get(), peer->getName().get());
            break;
        case 1:
            // Nothing is sent yet: peerConnected asks for the files once the hello completes.
            lock();
            friendRecord->friendState = UserMeta::FRIEND_CONNECTING;
            unlock();
            globalUI->println("%s", languageText(STRINGS_WAITING_CONNECTION));
            break;
        case 2:
            lock();
            friendRecord->friendState = UserMeta::FRIEND_UNREACHABLE;
            unlock();
            globalUI->println("%s", languageText(STRINGS_CANT_CONNECT_USER));
            break;
        default:
            break;
    }
}

void FriendList::gotFileList(Peer* peer, FileList* list) {
    lock();
    // Testing and clearing the selection under one lock lets a single list through per request; a
    // second one is deleted as unwanted.
    bool wanted = peer && selected && peer->isUser(selected);
    if (wanted)
        selected = nullptr;
    unlock();
    if (!wanted) {
        deleteFileList(list);
        return;
    }
    // The UI receives the new list before the previous one is deleted below.
    if (globalCoreUI)
        globalCoreUI->gotUserFileList(list);
    lock();
    FileList* previous = lastFileList;
    lastFileList = list;
    unlock();
    deleteFileList(previous);
}

UserMeta* FriendList::getSelected() {
    lock();
    UserMeta* s = selected;
    unlock();
    return s;
}

// The list stays owned here and is deleted when the next accepted one replaces it.
FileList* FriendList::getLastFileList() {
    lock();
    FileList* l = lastFileList;
    unlock();
    return l;
}
