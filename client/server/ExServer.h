// ExServer: the client's UDP link to one index server, for status requests,
// extended searches, source requests and callback requests. The server's UDP
// port is its TCP port plus 4.
//
// Datagrams (0xE3, opcode, body; little-endian):
//   to the server:   150 u32 time, 152/157 search tree, 154 hash,
//                    156 u32 own ID + u16 own port + u32 wanted ID
//   from the server: 151 u32 time + u32 users + u32 files, 153 file record,
//                    155 hash + n + n*(u32 id, u16 port), 158 u32 id
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/UDPConnection.h"

class MD4Hash;
class Search;
class SocketPool;

class ExServer : public UDPConnection {
public:
    // The distance between a server's TCP port and its UDP port.
    static constexpr int udpPortOffset = 4;

    // A link in pool to ip and UDP port port + 4, port being the server's TCP
    // port. The server manager adds it to the pool once it has a socket.
    ExServer(uint32_t ip, int port, SocketPool* pool);
    // Leaves the server manager's list when it is still on it.
    ~ExServer() override;

    // Leaves the server manager's list, then the connection's destroy.
    void destroy() override;
    void processDatagram() override;

    // Each send sets the idle time to 0. Called with the server manager's
    // ExServer lock held.
    void sendStatusRequest();
    void sendSearch(Search* search);
    void sendSearchFlagged(Search* search);
    void sendGetSources(const MD4Hash& hash);
    void sendCallbackRequest(uint32_t id);

    // Whether the last status request has been answered.
    bool isAnswered() const { return answered; }
    // The server's TCP port.
    int getServerPort() const { return port - udpPortOffset; }
    // Adds ms to the idle time and returns it. ExServer lock held.
    int addIdle(int ms);
    // Whether the server manager's list holds the link; set and cleared by
    // the manager under its ExServer lock.
    void setListed(bool value) { listed = value; }
    bool isListed() const { return listed; }

    enum {
        opStatusRequest = 150,
        opStatusAnswer = 151,
        opSearch = 152,
        opSearchResult = 153,
        opGetSources = 154,
        opSources = 155,
        opCallbackRequest = 156,
        opSearchFlagged = 157,
        opCallbackFailed = 158,
    };

private:
    void sendTree(Search* search, int opcode);
    // One datagram's body after its opcode.
    void handle(int opcode);
    void gotSources();

    // Written by the sender and by the socket-loop thread's answer.
    std::atomic<bool> answered{true};
    // Milliseconds since the last datagram sent; guarded by the server
    // manager's ExServer lock.
    int idle = 0;
    // A link deleted without its destroy (the pool's final clean-up) still
    // leaves the manager's list.
    std::atomic<bool> listed{false};
};
