// UserList: a locked record list of UserMeta.
#pragma once

#include <cstdint>

#include "framework/MetaList.h"

class MD4Hash;
class UserMeta;

class UserList : public MetaList {
public:
    // A new, empty UserMeta.
    Meta* newMeta() override;
    // Under the list's lock, the first record with that user hash, or null.
    UserMeta* findByHash(const MD4Hash& hash);
    // Under the list's lock, every record with that server IP and client ID
    // either leaves the list and is deleted (when its hash is not known) or
    // forgets its address (client ID and server IP 0).
    void forgetAddress(uint32_t serverIp, uint32_t clientId);
};
