// FriendList: the one list of friends, stored in "friend.met" (the record
// list disk form with UserMeta elements). It follows which friends are
// connected and asks a selected friend for the list of files it shares.
//
// Changes come from the socket-loop thread (hellos, disconnections, file
// lists) and the work-queue thread (file-list requests); the list's own lock
// guards each walk and the selected-friend and last-file-list fields.
#pragma once

#include <cstdint>

#include "client/users/UserList.h"

class FileList;
class Peer;
class PeerRef;

class FriendList : public UserList {
public:
    FriendList();
    // Deletes the last file list with its records and every friend.
    ~FriendList() override;

    // Appends a copy of user unless some friend is already that user.
    void add(UserMeta* user);
    // add of a record with client ID ip and that port; false when ip is 0.
    bool addByAddress(uint32_t ip, int port);
    // Removes the friend from the list and deletes it; a selected friend is
    // no longer selected.
    void remove(UserMeta* friendRecord);

    // A hello with the peer completed or the peer announced a new ID: the
    // first friend that is the peer's user becomes connected and takes over
    // the peer's record; the selected friend is asked for its files.
    void peerConnected(Peer* peer);
    // The peer's connection ended: its friend is no longer connected.
    void peerDisconnected(Peer* peer);
    // A server reported that a callback failed: nothing to do.
    void callbackFailed(uint32_t ip, uint32_t id);
    // Work-queue message 20: selects the friend and asks it for its files.
    void askFileList(UserMeta* friendRecord);
    // A peer sent its shared files (the list is taken over): kept and shown
    // when it comes from the selected friend, deleted otherwise.
    void gotFileList(Peer* peer, FileList* list);

    // The friend whose files were asked for; null when none.
    UserMeta* getSelected();
    // The file list received last from a selected friend; null when none.
    FileList* getLastFileList();

protected:
    // Reaches the friend through the open connections (ClientList::connect).
    virtual int reach(UserMeta* friendRecord, PeerRef* out);

private:
    // The friend that is the peer's user, or null; the caller holds the lock.
    UserMeta* findUnlocked(Peer* peer);
    // Prints the "Asking <name> for file list." line and sends the request.
    void askForFiles(Peer* peer, const char* name);

    // Both guarded by the list's lock.
    FileList* lastFileList = nullptr;
    UserMeta* selected = nullptr;
};

extern FriendList friendList;
