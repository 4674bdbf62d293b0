#include "client/ChatCallList.h"

// The body comes later, with the chat calls.

ChatCallList chatCallList;

ChatCall* ChatCallList::getOrOpen(UserMeta*) {
    return nullptr;
}
bool ChatCallList::gotMessage(UserMeta*, const char*) {
    return true;
}
void ChatCallList::refused(UserMeta*) {}
void ChatCallList::peerConnected(Peer*) {}
void ChatCallList::peerGone(Peer*) {}
