#include "client/server/ServerList.h"

#include "framework/ServerMeta.h"

ServerList::~ServerList() {
    deleteAll();
}

Meta* ServerList::newMeta() {
    return new ServerMeta();
}

void ServerList::addOrUpdate(const ServerMeta* server) {
    if (server == nullptr || server->ip == 0) {
        return;
    }
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        ServerMeta* entry = static_cast<ServerMeta*>(value);
        if (entry->sameServer(server)) {
            entry->copy(server);
            unlock();
            return;
        }
    }
    ServerMeta* added = new ServerMeta();
    added->copy(server);
    getList()->addUnlocked(added);
    unlock();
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
    const bool known = find(server->ip, server->port) != nullptr;
    if (!known) {
        getList()->addUnlocked(server);
    }
    unlock();
    return known;
}
