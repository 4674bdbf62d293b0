#include "client/ServerManager.h"

#include "framework/IPPort.h"
#include "framework/MetaList.h"

// The bodies come later, with the server list and the server manager.

ServerManager serverManager;

// The address is the manager's from the call on, so it is freed even now.
void ServerManager::connectTo(IPPort* address) {
    delete address;
}
void ServerManager::disconnect() {}
void ServerManager::connectNextLocked() {}
void ServerManager::search(Search*, bool) {}
void ServerManager::moreResults() {}
void ServerManager::searchNextServer(Search*, bool) {}
void ServerManager::addServersFromFile(const char*) {}
void ServerManager::tick(int) {}
MainServer* ServerManager::getCurrent() {
    return nullptr;
}
void ServerManager::loadServers(const char*) {}
// No server is kept yet, so the file is the empty list.
bool ServerManager::saveServers(const char* path) {
    MetaList servers;
    return servers.save(path);
}
