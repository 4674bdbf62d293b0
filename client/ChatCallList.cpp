#include "client/ChatCallList.h"

// The body comes later, with the chat calls.

ChatCallList chatCallList;

ChatCall* ChatCallList::getOrOpen(UserMeta*) {
    return nullptr;
}
