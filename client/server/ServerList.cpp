/*
 * Keeps the known servers in a locked list, adding to it under a cap and looking entries up by
 * address and port. The methods that add take the list's lock themselves, while find leaves that
 * to its caller.
 */
#include "client/server/ServerList.h"

#include "framework/ServerMeta.h"

ServerList::~ServerList() {
    deleteAll();
}

Meta* ServerList::newMeta() {
    return new ServerMeta();
}

bool ServerList::addOrUpdate(const ServerMeta* server) {
    if (server == nullptr || server->ip == 0) {
        return false;
    }
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        ServerMeta* entry = static_cast<ServerMeta*>(value);
        if (entry->sameServer(server)) {
            // An existing entry is updated in place before the cap is looked at, so a full list
            // still takes updates.
            entry->copy(server);
            unlock();
            return true;
        }
    }
    if (isFull()) {
        unlock();
        return false;
    }
    ServerMeta* added = new ServerMeta();
    added->copy(server);
    getList()->addUnlocked(added);
    unlock();
    return true;
}

ServerMeta* ServerList::find(uint32_t ip, int port) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        ServerMeta* entry = static_cast<ServerMeta*>(value);
        if (entry->ip == ip && entry->port == port) {
            return entry;
        }
    }
    return nullptr;
}

bool ServerList::addIfAbsent(ServerMeta* server) {
    lock();
    // Lookup and append happen under one hold of the lock, so two callers cannot both add the same
    // server.
    const bool refused = find(server->ip, server->port) != nullptr || isFull();
    if (!refused) {
        getList()->addUnlocked(server);
    }
    unlock();
    return refused;
}
