// ChatCall: the private-message call with one other user: that user's record,
// the connection the messages go over and whether the call is connected,
// connecting or closed. Calls are made by the chat call list and stay in it
// for the whole run.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/peer/PeerRef.h"
#include "client/users/UserMeta.h"
#include "zqmin/threads/zq_mutex.h"

class Peer;

class ChatCall {
public:
    // The call states.
    enum { CONNECTED = 0, CONNECTING = 1, CLOSED = 3 };

    // Copies user and asks the open connections for the user: an open
    // connection makes the call connected over it, a connection or callback
    // under way makes it connecting, anything else closed.
    explicit ChatCall(UserMeta* user);
    ChatCall(const ChatCall&) = delete;
    ChatCall& operator=(const ChatCall&) = delete;

    // Sends text over the call's connection; false when the call is not
    // connected or has no connection.
    bool send(const char* text);

    // A peer completed its hello answer or announced a new ID: a connecting
    // call with that user becomes connected over it and takes the peer's
    // record.
    void peerConnected(Peer* peer);
    // The user refuses calls: the call closes with "Is not accepting calls.".
    void refused(UserMeta* user);
    // The peer's connection is going: when it is the call's, the call closes
    // with "Disconnected.".
    void peerGone(Peer* peer);
    // A server could not have the user with this client ID call back.
    void callbackFailed(uint32_t serverIp, uint32_t id);

    int getState() const { return state.load(); }
    // The other user's record. It changes only under the chat call list's
    // lock (peerConnected), so read it under that lock.
    UserMeta* getUser() { return &user; }

private:
    // Guards the connection against the peer going while a message is sent.
    // Taken under the chat call list's lock or with none; under it a message
    // locks the connection's outgoing queue, and a last reference dropped here
    // runs the connection's destructor (its record and socket locks).
    zq_mutex mutex;
    // A reference on the call's connection; empty when there is none.
    PeerRef connection ZQ_GUARDED_BY(mutex);
    // Set on the socket-loop thread, read by the user interface's threads.
    std::atomic<int> state{CLOSED};
    UserMeta user;
};
