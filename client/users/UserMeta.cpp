#include "client/users/UserMeta.h"

#include <cstring>

#include "framework/SpecialTagTable.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

UserMeta::UserMeta() = default;
UserMeta::~UserMeta() = default;

bool UserMeta::hasHash() const {
    static const unsigned char zero[16] = {};
    return std::memcmp(hash.bytes, zero, sizeof(zero)) != 0;
}

bool UserMeta::toNetwork(zq_file* file) {
    try {
        if (file->write(hash.bytes, 16) != 16)
            return false;
        if (file->write_32(clientId) != 4)
            return false;
        if (file->write_16(port) != 2)
            return false;
        return Meta::toNetwork(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool UserMeta::fromNetwork(zq_file* file) {
    try {
        file->readAll(hash.bytes, 16);
        clientId = file->read_32();
        port = file->read_16();
        return Meta::fromNetwork(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool UserMeta::toDisk(zq_file* file) {
    // A low ID means nothing after a restart: the next server gives a new
    // one, so it is stored as 0, and so is the port that goes with it.
    bool high = isHighId(clientId);
    try {
        if (file->write_32(high ? clientId : 0) != 4)
            return false;
        if (file->write_16(high ? port : 0) != 2)
            return false;
        if (file->write(hash.bytes, 16) != 16)
            return false;
        return Meta::toDisk(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool UserMeta::fromDisk(zq_file* file) {
    try {
        clientId = file->read_32();
        port = file->read_16();
        file->readAll(hash.bytes, 16);
        return Meta::fromDisk(file);
    } catch (const zq_err&) {
        return false;
    }
}

int UserMeta::size() {
    return Meta::size() + 22;
}

void UserMeta::copy(const Meta* other) {
    if (!other || other == this)
        return;
    Meta::copy(other);
    // Only a user record has user fields to take; of any other record the
    // tags are all there is.
    if (other->kind() != KIND_USER)
        return;
    const UserMeta* user = static_cast<const UserMeta*>(other);
    clientId = user->clientId;
    serverIp = user->serverIp;
    port = user->port;
    serverPort = user->serverPort;
    hash.set(&user->hash);
}

void UserMeta::setName(const char* name) {
    setSpecialTag(ST_NAME, name);
}

const char* UserMeta::getName() {
    return getSpecialString(ST_NAME);
}

bool UserMeta::sameUser(const UserMeta* other) const {
    if (!other)
        return false;
    if (isHighId(clientId) && clientId == other->clientId)
        return true;
    // Two users whose ID is not known yet (0) are not the same user for that.
    if (clientId != 0 && clientId == other->clientId && serverIp == other->serverIp)
        return true;
    if (hasHash() && hash == other->hash)
        return true;
    return false;
}
