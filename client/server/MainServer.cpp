/*
 * Speaks the index server's TCP protocol and turns its messages into calls on the client's global
 * objects. Once the TCP connection is up, connected sends the login and makes this object the
 * manager's current server; the client ID that comes back leads to gotClientId, which marks the
 * link logged in and ends the manager's dialling. Incoming messages pass through processMessage to
 * handle, where a false result or a thrown zq_err closes the connection. The destructor reports
 * the end to the server manager, and loggedIn and refused decide whether it counts as a failed
 * attempt.
 */
#include "client/server/MainServer.h"

#include <memory>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/app/LanguageTexts.h"
#include "client/chat/ChatCallList.h"
#include "client/download/Download.h"
#include "client/files/FileList.h"
#include "client/messageq/MessageQ.h"
#include "client/peer/CallbackGate.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/pool/DLPool.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "client/upload/UploadPool.h"
#include "client/users/UserList.h"
#include "client/users/UserMeta.h"
#include "framework/MD4Hash.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/Search.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

namespace {
// Work-queue message that offers the shared files.
// One source or server-list entry: u32 address or client ID, u16 port.
constexpr int kEntrySize = 6;

// Bytes of the payload not yet read; counts sent by the server are checked against it before their
// entries are read.
int bytesLeft(zq_file* file) {
    return file->size() - file->tell();
}

// Frees a record list together with its records.
struct ListDeleter {
    void operator()(MetaList* list) const {
        list->deleteAll();
        delete list;
    }
};
}  // namespace

// The record is copied, so the caller may delete its own as soon as this returns, as
// ServerManager::connectNext does.
MainServer::MainServer(const ServerMeta* record) : Connection(record->ip, record->port) {
    server.copy(record);
}

// serverGone does nothing unless this object is the current one. connectFailed is what keeps the
// manager's queue moving, so an attempt that ends before the client ID arrives must reach it,
// while a refused one must not be reported twice.
MainServer::~MainServer() {
    serverManager.serverGone(this);
    if (!loggedIn && !refused) {
        serverManager.connectFailed(ip, port);
    }
}

void MainServer::connected() {
    globalUI->println("%s", languageText(37));
    // The extra byte is the opcode.
    Packet* login = new Packet(preferences.userMetaSize() + 1);
    login->getPayload().write_8(opLogin);
    preferences.writeUserMeta(&login->getPayload());
    login->setLength();
    send(login);
    // The link becomes current before the server has accepted the login, so a current server is
    // not always a logged-in one; isLoggedIn tells them apart.
    serverManager.setCurrent(this);
}

void MainServer::connectFailed() {
    // The destructor does the reporting. Nothing of the object may be used after this call.
    delete this;
}

void MainServer::sendOpcode(int opcode) {
    Packet* packet = new Packet(1);
    packet->getPayload().write_8(static_cast<uint8_t>(opcode));
    send(packet);
}

void MainServer::askSources(const MD4Hash& hash) {
    // One opcode byte and the 16 bytes of the hash.
    Packet* packet = new Packet(17);
    packet->getPayload().write_8(opAskSources);
    packet->getPayload().write(hash.bytes, sizeof hash.bytes);
    send(packet);
}

void MainServer::askCallback(uint32_t id) {
    Packet* packet = new Packet(5);
    packet->getPayload().write_8(opAskCallback);
    packet->getPayload().write_32(id);
    send(packet);
}

void MainServer::publish(FileList* list) {
    if (list == nullptr) {
        return;
    }
    globalUI->debug("Publishing\n");
    Packet* packet = new Packet(list->size() + 1);
    packet->getPayload().write_8(opOfferFiles);
    list->toNetwork(&packet->getPayload());
    // The list may have changed between sizing and writing.
    packet->setLength();
    send(packet);
}

// Shared by both search opcodes. Null sends nothing; the length is set again after writing, so the
// packet carries what the tree really took.
void MainServer::sendSearch(Search* search, int opcode) {
    if (search == nullptr) {
        return;
    }
    Packet* packet = new Packet(search->size() + 1);
    packet->getPayload().write_8(static_cast<uint8_t>(opcode));
    search->toNetwork(&packet->getPayload());
    packet->setLength();
    send(packet);
}

void MainServer::search(Search* search) {
    sendSearch(search, opSearch);
}

void MainServer::searchFlagged(Search* search) {
    sendSearch(search, opSearchFlagged);
}

void MainServer::moreResults() {
    sendOpcode(opMoreResults);
}

// Both kinds of failure end here: handle returning false for a malformed record, and zq_err thrown
// by a read. Either way the return value tells the caller to close the connection.
bool MainServer::processMessage(int opcode, zq_file* payload) {
    try {
        if (handle(opcode, payload)) {
            return true;
        }
    } catch (zq_err&) {
        // A message cut short: nothing of it was used.
    }
    globalUI->println("Damaged message %d from the server, connection closed.", opcode);
    return false;
}

bool MainServer::handle(int opcode, zq_file* payload) {
    switch (opcode) {
        case opVersion:
            globalUI->println("Either your client or the server is out of date.");
            return true;
        case opServerList: {
            // The count is one byte, so the product is at most 255 * 6 = 1530 and cannot overflow.
            // A count of 3 needs 18 bytes left; a count of 0 passes and adds nothing.
            const int n = payload->read_8();
            // Every entry is checked to be there before any is offered.
            if (n * kEntrySize > bytesLeft(payload)) {
                return false;
            }
            for (int i = 0; i < n; i++) {
                const uint32_t address = payload->read_32();
                const int entryPort = payload->read_16();
                // An address no server can have, or a full list: the entry
                // is dropped.
                if (!serverManager.addServer(address, entryPort)) {
                    zq_str text;
                    globalUI->debug("Server list entry %s:%d dropped\n", ipToText(address, text),
                                    entryPort);
                }
            }
            return true;
        }
        case opSearchResults: {
            // The pointer owns the list until release, so a failed parse or a throw while reading
            // the flag still frees the list with its records.
            std::unique_ptr<FileList, ListDeleter> results(new FileList());
            if (!results->fromNetwork(payload)) {
                return false;
            }
            const bool more = payload->read_8() != 0;
            clientApp.gotSearchResults(results.release(), more);
            return true;
        }
        case opServerStatus: {
            // The message gives users first, but serverStats takes files first.
            const int users = static_cast<int32_t>(payload->read_32());
            const int files = static_cast<int32_t>(payload->read_32());
            globalCoreUI->serverStats(files, users);
            return true;
        }
        case opCallbackRequest: {
            const uint32_t address = payload->read_32();
            const int callerPort = payload->read_16();
            gotCallbackRequest(address, callerPort);
            return true;
        }
        case opCallbackFailed: {
            const uint32_t id = payload->read_32();
            // The message does not say which part of the client asked for the callback, so all
            // three are told, with this server's address beside the ID.
            dlPool.callbackFailed(ip, id);
            uploadPool.callbackFailed(ip, id);
            chatCallList.callbackFailed(ip, id);
            return true;
        }
        case opServerMessage: {
            zq_str text(payload);
            // The text is passed as an argument and not as the format, so percent signs in it are
            // printed as they are.
            globalUI->println("%s", text.get() != nullptr ? text.get() : "");
            return true;
        }
        case opIgnored62: {
            // The fields are read only to check that they are there; their values are dropped.
            payload->read_32();
            zq_str text(payload);
            return true;
        }
        case opIgnored63: {
            if (payload->read_8() != 0) {
                UserMeta user;
                if (!user.fromNetwork(payload)) {
                    return false;
                }
            }
            return true;
        }
        case opClientId:
            gotClientId(payload->read_32());
            return true;
        case opServerInfo: {
            ServerMeta record;
            if (!record.fromNetwork(payload)) {
                return false;
            }
            // The record is filed under the address of this connection, whatever address it names,
            // so a server can describe only its own entry.
            record.ip = ip;
            record.port = port;
            serverManager.mergeServer(&record);
            zq_str name;
            globalCoreUI->serverConnected(record.getName(&name));
            return true;
        }
        case opSources:
            gotSources(payload);
            return true;
        case opUserList: {
            std::unique_ptr<UserList, ListDeleter> users(new UserList());
            if (!users->fromNetwork(payload)) {
                return false;
            }
            // The list is only lent here: it is freed with its records when this case returns.
            clientApp.gotUserList(users.get());
            return true;
        }
        default:
            return Connection::processMessage(opcode, payload);
    }
}

// Requests turned down here are dropped silently; handle still returns true, so the connection
// stays open.
void MainServer::gotCallbackRequest(uint32_t address, int callerPort) {
    // A client ID is no address to connect to.
    if (!UserMeta::isHighId(address)) {
        return;
    }
    // Once a minute per ID, and only to an address that names one host.
    if (!callbackGate.admit(address, callerPort)) {
        return;
    }
    UserMeta caller;
    caller.clientId = address;
    caller.port = static_cast<uint16_t>(callerPort);
    PeerRef open;
    if (clientList.connect(&caller, &open) == 0 && open) {
        open->sendIdChange();
    }
}

void MainServer::gotClientId(uint32_t id) {
    preferences.setClientID(id);
    preferences.setServerIP(ip);
    preferences.setServerPort(static_cast<uint16_t>(port));
    zq_str name;
    globalCoreUI->serverConnected(server.getName(&name));
    // The shared files are offered by way of the work queue and not from within this message.
    messageQ.post(msgPublish, nullptr);
    sendOpcode(opAskServerList);
    // One opcode byte, the new ID and this server's address, 1 + 4 + 4 bytes, sent to the
    // connected peers.
    Packet* change = new Packet(9);
    change->getPayload().write_8(opIdChange);
    change->getPayload().write_32(id);
    change->getPayload().write_32(ip);
    clientList.broadcast(change);
    // Must be set before serversChanged below: ServerManager::askSources turns requests for this
    // server away until it is true. From here on the destructor no longer reports a failed
    // attempt.
    loggedIn = true;
    serverManager.stopConnecting();
    // The downloads may now ask this server for sources.
    serverManager.serversChanged();
}

// Sources for a hash that is not being downloaded are ignored without reading the rest. A count
// larger than the payload throws, which processMessage turns into a closed connection, and no
// source is added.
void MainServer::gotSources(zq_file* payload) {
    MD4Hash hash;
    payload->readAll(hash.bytes, sizeof hash.bytes);
    Download* download = dlPool.find(hash);
    if (download == nullptr) {
        return;
    }
    // The reference is given back however the entries end.
    std::unique_ptr<Download, void (*)(Download*)> held(download,
                                                        [](Download* d) { d->release(); });
    const int n = payload->read_8();
    if (n * kEntrySize > bytesLeft(payload)) {
        throw zq_err(zq_str("sources cut short"));
    }
    for (int i = 0; i < n; i++) {
        // The source carries the address of the server that named it, since a low client ID is
        // reachable only through that server.
        UserMeta source;
        source.serverIp = ip;
        source.serverPort = static_cast<uint16_t>(port);
        source.clientId = payload->read_32();
        source.port = payload->read_16();
        download->addSource(&source);
    }
}
