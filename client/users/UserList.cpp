/*
 * Creates, finds and edits user records in a list whose elements are all treated as UserMeta, with
 * each walk made under the list's lock.
 */
#include "client/users/UserList.h"

#include "client/users/UserMeta.h"
#include "framework/containers/LLsafe.h"

// The walks cast every element to UserMeta, so records created for this list must be of that type.
Meta* UserList::newMeta() {
    return new UserMeta();
}

UserMeta* UserList::findByHash(const MD4Hash& hash) {
    UserMeta* found = nullptr;
    lock();
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(getList(), &cursor)) {
        UserMeta* user = static_cast<UserMeta*>(v);
        if (user->hash == hash) {
            found = user;
            break;
        }
    }
    unlock();
    return found;
}

void UserList::forgetAddress(uint32_t serverIp, uint32_t clientId) {
    lock();
    LLsafe* list = getList();
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(list, &cursor)) {
        UserMeta* user = static_cast<UserMeta*>(v);
        if (user->serverIp == serverIp && user->clientId == clientId) {
            if (!user->hasHash()) {
                // before stays put after a removal: with A, B, C where B and C both match without
                // a hash, each is unlinked through A.
                cursor = list->LL::removeNext(before);
                delete user;
                continue;
            }
            // A known hash still identifies the user, so the record stays; client ID 0 never
            // matches in sameUser.
            user->clientId = 0;
            user->serverIp = 0;
        }
        before = cursor;
    }
    unlock();
}
