// ChatCallList: the private-message calls, one per user, each kept for the
// whole run once opened. It decides by the private-message setting whether a
// chat message is taken, and hands the connection events of the open
// connections to every call.
//
// The events come from the socket-loop thread, the opening of a call for
// work-queue message 22 from the work-queue thread; the list's own lock
// guards every walk of the calls and each call's record.
#pragma once

#include <cstdint>

#include "framework/containers/LLsafe.h"

class ChatCall;
class Peer;
class UserMeta;

class ChatCallList : public LLsafe {
public:
    // The private-message settings.
    enum { PM_EVERYONE = 0, PM_CALLS_ONLY = 1, PM_FRIENDS_AND_CALLS = 2 };

    ChatCallList() = default;
    // Deletes every call.
    ~ChatCallList() override;

    // The call with user, or null. Users are told apart by their user hash;
    // while either hash is unknown (all zero), by client ID and server.
    ChatCall* find(UserMeta* user);
    // The call with the user, opened when there is none (work-queue message
    // 22 and an accepted chat message). Null for a null user and for one
    // whose hash and client ID are both unknown.
    ChatCall* getOrOpen(UserMeta* user);
    // A chat message from sender: taken or refused by the private-message
    // setting; a taken one reaches its call's text. False refuses it.
    bool gotMessage(UserMeta* sender, const char* text);
    // The user refuses chat.
    void refused(UserMeta* user);
    // A peer finished its hello answer or announced a new ID.
    void peerConnected(Peer* peer);
    // A peer connection is closing.
    void peerGone(Peer* peer);
    // A server reports that the user with client ID id could not be asked to
    // call back.
    void callbackFailed(uint32_t serverIp, uint32_t id);

    // Deletes every call; for tests, which need a fresh list per case.
    void deleteAll();

private:
    // find for a caller that holds the list's lock.
    ChatCall* findUnlocked(UserMeta* user);
};

extern ChatCallList chatCallList;
