// MainServer: the TCP connection to the index server the client is logged in
// to, or is logging in to. Through it the client logs in with its user
// record, learns its client ID, offers its shared files, searches, asks for
// sources and callbacks, and receives results, sources, server lists, status
// and messages.
//
// Messages (payload after the opcode byte, little-endian):
//   to the server:   1 login (user record), 20 server list, 21 offered files,
//                    22/26 search tree, 25 hash, 28 u32 client ID, 33 more
//   from the server: 5 version, 50 n + n*(u32 ip, u16 port), 51 file list +
//                    more flag, 52 u32 users + u32 files, 53 u32 ip + u16 port,
//                    54 u32 id, 56 string, 62, 63, 64 u32 client ID,
//                    65 server record, 66 hash + n + n*(u32 id, u16 port),
//                    67 user list
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/Connection.h"
#include "framework/ServerMeta.h"

class FileList;
class MD4Hash;
class Search;
class zq_file;

class MainServer : public Connection {
public:
    // An outgoing connection to server's address; the record is copied.
    explicit MainServer(const ServerMeta* server);
    // Tells the server manager the server is gone and, when it never logged
    // in, that the connection failed (unless it was refused before dialling).
    ~MainServer() override;

    // One server message; false (the connection closes) for a damaged one.
    bool processMessage(int opcode, zq_file* payload) override;
    // The TCP connection is up: sends the login and becomes current.
    void connected() override;
    // The TCP connection failed: the object deletes itself.
    void connectFailed() override;

    void askSources(const MD4Hash& hash);
    void askCallback(uint32_t id);
    // Offers the files of list to the server.
    void publish(FileList* list);
    void search(Search* search);
    void searchFlagged(Search* search);
    void moreResults();

    // The connect registry refused the dial: its end reports nothing, since
    // the server manager already said so.
    void setRefused() { refused = true; }
    bool isLoggedIn() const { return loggedIn; }
    // The copy of the server-list entry the connection was made for.
    const ServerMeta* getServer() const { return &server; }

    // Opcodes from the server.
    enum {
        opVersion = 5,
        opServerList = 50,
        opSearchResults = 51,
        opServerStatus = 52,
        opCallbackRequest = 53,
        opCallbackFailed = 54,
        opServerMessage = 56,
        opIgnored62 = 62,
        opIgnored63 = 63,
        opClientId = 64,
        opServerInfo = 65,
        opSources = 66,
        opUserList = 67,
    };
    // Opcodes to the server and to peers.
    enum {
        opLogin = 1,
        opAskServerList = 20,
        opOfferFiles = 21,
        opSearch = 22,
        opAskSources = 25,
        opSearchFlagged = 26,
        opAskCallback = 28,
        opMoreResults = 33,
        opIdChange = 0x4D,
    };

private:
    // Sends a message of only its opcode.
    void sendOpcode(int opcode);
    void sendSearch(Search* search, int opcode);
    bool handle(int opcode, zq_file* payload);
    void gotClientId(uint32_t id);
    void gotSources(zq_file* payload);
    void gotCallbackRequest(uint32_t ip, int port);

    // Set by the socket-loop thread when the client ID arrives; read by the
    // thread that destroys the connection.
    std::atomic<bool> loggedIn{false};
    ServerMeta server;
    bool refused = false;
};
