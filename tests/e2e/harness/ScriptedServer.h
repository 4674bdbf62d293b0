// A scripted index server for the whole-program tests, on 127.0.0.1: a TCP
// listener on a free port P and a UDP socket on P + 4 (the port the client
// sends a server's UDP queries to). It takes any number of client links,
// answers each login (opcode 0x01) with a client ID (0x40) and a status
// (0x34), records every frame and datagram, and answers what it was given:
//
//   ScriptedServer server;                      // or ScriptedServer(options)
//   server.addResult(wire::fileRecord(h.file, "a.bin", size));
//   server.addSource(h.file, wire::loopbackId(1), peer.port());
//   ClientProcess client(clientOptions);        // .servers = {server.port()}
//   client.start();
//   client.send("c");                           // connect
//   server.waitLogin();                         // the login's user record
//   client.send("s a.bin");                     // 0x16 -> 0x33 with the results
//
// With relay on, it also does the real server's minimal job between several
// clients: the files a client offers (0x15) become search results for every
// other client, and a source request (0x19) for one of them gets that client
// (its assigned ID and the port of its login) as the source.
//
// Searches are answered with every result and relayed file, whatever the
// query (set answerSearches false and use setHandler or sendFrame to script
// another answer). UDP: every datagram is recorded; status requests (150)
// are answered with 151 unless answerStatus is false; sendDatagram answers
// the last sender, sendDatagramFrom sends from another address/port.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness/FrameEndpoint.h"
#include "tests/e2e/harness/Wire.h"

namespace harness {

struct Datagram {
    int opcode = -1;   // -1 when the first byte is not 0xE3 or there is no opcode
    std::string body;  // after the opcode
    std::string raw;
    sockaddr_in from{};
};

struct ServerOptions {
    // The ID given at login: 127.0.0.10 by default, a high ID that is
    // neither the scripted peers' 127.0.0.1 nor a second client's.
    uint32_t clientId = wire::loopbackId(10);
    // When set, the ID of link n (overrides clientId).
    std::function<uint32_t(int link, const wire::Record& login)> idFor;
    bool answerLogin = true;
    uint32_t users = 1;
    uint32_t files = 0;
    bool answerSearches = true;
    bool answerSources = true;
    bool answerStatus = true;
    bool relay = false;
};

// The UDP socket, made while the listener's port is chosen (before the
// endpoint's thread starts).
struct UdpSocket {
    int udp_ = -1;
};

class ScriptedServer : private UdpSocket, public FrameEndpoint {
public:
    ScriptedServer() : ScriptedServer(ServerOptions()) {}
    explicit ScriptedServer(const ServerOptions& options);
    ~ScriptedServer() override;

    int udpPort() const { return udpPort_; }

    // The login of the n-th client to log in (waits for it); the user
    // record's hash, ID, port and name. Empty record on time-out.
    wire::Record waitLogin(int n = 0, std::chrono::milliseconds timeout = 30s);
    // The link of the n-th login, -1 when none yet.
    int loginLink(int n = 0);
    // The ID this server assigned on a link.
    uint32_t assignedId(int link);

    // Search results (file records in network form) for every search.
    void addResult(const std::string& fileRecord);
    // A source handed out for a hash.
    void addSource(const std::string& hash, uint32_t id, int port);

    // Frames of the messages a test sends itself.
    static std::string searchResults(const std::vector<std::string>& records, bool more = false);
    static std::string sources(const std::string& hash,
                               const std::vector<std::pair<uint32_t, int>>& entries);
    static std::string callbackRequest(uint32_t ip, int port);
    static std::string serverList(const std::vector<std::pair<uint32_t, int>>& servers);
    static std::string serverMessage(const std::string& text);
    static std::string status(uint32_t users, uint32_t files);
    static std::string clientIdMessage(uint32_t id);

    // UDP.
    std::vector<Datagram> datagrams();
    std::optional<Datagram> waitDatagram(int opcode, std::chrono::milliseconds timeout = 20s,
                                         size_t from = 0);
    // To the address the last datagram came from (false when none came).
    bool sendDatagram(const std::string& bytes);
    // From 127.0.0.1:fromPort (0: any free port) or another loopback
    // address, to the last sender.
    bool sendDatagramFrom(const std::string& bytes, uint32_t fromIp, int fromPort = 0);

    // Every file record the clients offered (0x15), by link.
    std::vector<wire::Record> published(int link = -1);

protected:
    void onFrame(const Frame& frame) override;
    int extraFd() override { return udp_; }
    void onExtraReadable() override;

private:
    struct Login {
        int link;
        wire::Record record;
        uint32_t id;
    };
    struct Published {
        int link;
        wire::Record record;
    };

    ServerOptions options_;
    int udpPort_ = 0;
    std::vector<Login> logins_;
    std::vector<std::string> results_;
    std::multimap<std::string, std::pair<uint32_t, int>> sources_;
    std::vector<Published> published_;
    std::vector<Datagram> datagrams_;
    sockaddr_in lastSender_{};
    bool haveSender_ = false;
};

}  // namespace harness
