/*
 * Turns typed server commands into changes to the shared server list or messages for the work
 * queue, and prints the list and the connection state. Adding and removing call the server manager
 * directly, while connecting and disconnecting only post a message and return before the work is
 * done. Server numbers typed by the user count from 1 and are resolved to an address under the
 * list's lock, so no record pointer outlives that lock.
 */
#include "console/ServerCommands.h"

#include <cstdio>
#include <cstring>

#include "client/app/LanguageTexts.h"
#include "client/server/ServerList.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "console/CommandArgs.h"
#include "console/ConClientApp.h"
#include "framework/IPPort.h"
#include "framework/ServerMeta.h"
#include "framework/UIInterface.h"

namespace {

// The address and port of the n-th server (from 1), read under the list's
// lock; false when there is none.
bool nthServer(int n, IPPort* out) {
    // Without this check, 0 or a negative number would become a negative index below.
    if (n <= 0)
        return false;
    ServerList* servers = serverManager.getServers();
    servers->lock();
    ServerMeta* server = static_cast<ServerMeta*>(servers->getList()->getUnlocked(n - 1));
    if (server != nullptr) {
        out->ip = server->ip;
        out->port = server->port;
    }
    servers->unlock();
    // After the unlock the pointer is only compared with null, never followed, because the record
    // may no longer exist.
    return server != nullptr;
}

}  // namespace

uint32_t ServerCommands::parseAddress(const char* text) {
    if (text == nullptr)
        return 0;
    int parts[4];
    if (sscanf(text, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
        return 0;
    unsigned char bytes[4];
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<unsigned char>(parts[i]);
    uint32_t ip;
    memcpy(&ip, bytes, sizeof ip);
    return ip;
}

void ServerCommands::dotted(uint32_t ip, char* out, int length) {
    unsigned char bytes[4];
    memcpy(bytes, &ip, sizeof bytes);
    snprintf(out, length, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

void ServerCommands::addServer(Servant*, char* line) {
    CommandArgs args(line);
    const uint32_t ip = parseAddress(args.token(1));
    const int port = args.token(2) != nullptr ? args.number(2) : defaultServerPort;
    // A TCP port is 1 to 65,535; the server list stores it in 16 bits.
    // No server can have an address of this network, a multicast or the
    // broadcast address.
    if (!isDialableAddress(ip, port)) {
        globalUI->println("%s", languageText(28));
        return;
    }
    if (!serverManager.addServer(ip, port)) {
        globalUI->println("The server list is full (%d servers): %s was not added.",
                          ServerList::maxServers, args.token(1));
        return;
    }
    globalUI->println("%s %s\n", args.token(1), languageText(27));
}

void ServerCommands::removeServer(Servant*, char* line) {
    CommandArgs args(line);
    IPPort address;
    if (!nthServer(args.number(1), &address)) {
        globalUI->println("Invalid server number\n");
        return;
    }
    // Removed by address after the list's lock is released: the manager
    // takes the lock itself.
    serverManager.removeServer(address.ip, address.port);
    globalUI->println("Server Removed.\n");
}

void ServerCommands::connect(Servant*, char* line) {
    CommandArgs args(line);
    if (args.token(1) == nullptr) {
        conClientApp.post(msgConnect, nullptr);
        return;
    }
    const int n = args.number(1);
    if (n == 0) {
        globalUI->println("Invalid server number\n");
        return;
    }
    IPPort address;
    // A negative number or one past the end of the list gets here and ends the command without a
    // message; only 0 is reported above.
    if (!nthServer(n, &address))
        return;
    // The message carries a heap copy, since the local address is gone once this command returns.
    conClientApp.post(msgConnect, new IPPort(address));
}

void ServerCommands::disconnect(Servant*, char*) {
    conClientApp.post(msgDisconnect, nullptr);
}

void ServerCommands::viewServers(Servant* servant, char*) {
    ServerList* servers = serverManager.getServers();
    servers->lock();
    ServerMeta* first = static_cast<ServerMeta*>(servers->getList()->getUnlocked(0));
    // This early return has to release the lock itself.
    if (first == nullptr) {
        servers->unlock();
        globalUI->println("%s", languageText(26));
        return;
    }
    std::vector<zq_str> columns;
    // The header fills the columns that every row below is printed with, so it must come first.
    servant->printHeader(first, &columns);
    LLNode* cursor = nullptr;
    int index = 0;
    while (void* value = LL::iterate(servers->getList(), &cursor)) {
        ServerMeta* server = static_cast<ServerMeta*>(value);
        servant->printRow(server, columns, index++);
        char address[16];
        dotted(server->ip, address, sizeof address);
        globalUI->println("\t%s : %d", address, server->port);
    }
    servers->unlock();
}

void ServerCommands::status(Servant*, char*) {
    const uint32_t id = preferences.getClientID();
    // The limit is 16,777,216, so ID 16,777,215 still counts as firewalled.
    if (id >= firstHighId)
        globalUI->println("ClientID: %u (open)", id);
    else
        globalUI->println("ClientID: %u (firewalled)", id);
    // The server connection's name is its dotted address.
    IPPort server;
    if (serverManager.currentAddress(&server)) {
        char address[16];
        dotted(server.ip, address, sizeof address);
        globalUI->println("Connected to: %s", address);
        globalUI->println("   Users: %d    Files: %d", conClientApp.users.load(),
                          conClientApp.files.load());
    } else {
        globalUI->println("Not connected to a server.");
    }
}
