// ServerList: the known index servers ("server.met"), each a ServerMeta. The
// list owns its records.
#pragma once

#include <cstdint>

#include "framework/MetaList.h"

class Meta;
class ServerMeta;

class ServerList : public MetaList {
public:
    // The most servers the list takes in: servers name others by the
    // hundred, and every one of them is pinged and kept in "server.met". A
    // stored list that already holds more keeps them and takes no new one.
    static constexpr int maxServers = 1000;

    ServerList() = default;
    // Deletes every record.
    ~ServerList() override;

    Meta* newMeta() override;
    // Null or an address of 0 does nothing. Otherwise the first entry that is
    // the same server takes a copy of server's fields and tags, or a copy of
    // server is appended while the list is not full. server stays the
    // caller's. False when nothing was stored.
    bool addOrUpdate(const ServerMeta* server);
    // The first entry with that address and port, or null. Caller holds the
    // list's lock.
    ServerMeta* find(uint32_t ip, int port);
    // True (and nothing added) when that address and port are listed or the
    // list is full; otherwise server itself is appended and the list owns it.
    bool addIfAbsent(ServerMeta* server);
    // Whether a new server would exceed the cap. Caller holds the lock.
    bool isFull() ZQ_REQUIRES(getList()->capability()) {
        return getList()->countUnlocked() >= maxServers;
    }
};
