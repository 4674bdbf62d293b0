// ChatCallList: the private-message calls, one per user.
#pragma once

class ChatCall;
class Peer;
class UserMeta;

class ChatCallList {
public:
    // The call with the user, opened when there is none (work-queue message 22).
    ChatCall* getOrOpen(UserMeta* user);
    // A chat message from sender; false refuses it.
    bool gotMessage(UserMeta* sender, const char* text);
    // The user refuses chat.
    void refused(UserMeta* user);
    // A peer finished its hello answer or announced a new ID.
    void peerConnected(Peer* peer);
    // A peer connection that had received a message is closing.
    void peerGone(Peer* peer);
};

extern ChatCallList chatCallList;
