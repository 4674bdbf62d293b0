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
#include <vector>

#include "framework/MD4Hash.h"
#include "framework/UDPConnection.h"
#include "zqmin/threads/zq_lock.h"

class Search;
class SocketPool;

class ExServer : public UDPConnection {
public:
    // The distance between a server's TCP port and its UDP port.
    static constexpr int udpPortOffset = 4;
    // An answer is taken only this long after the request it answers.
    static constexpr int answerWindowMs = 35000;
    // Test hook: added to the clock by which answers are timed, so a test
    // can step past the answer window without waiting.
    static std::atomic<int> clockSkewMs;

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
    // A request still waiting for its answer: what was asked, and when.
    template <typename What>
    struct Asked {
        What what;
        int64_t at;
    };

    void sendTree(Search* search, int opcode);
    // One datagram's body after its opcode.
    void handle(int opcode);
    void gotSources();
    // Whether an answer of that kind was asked for within the window.
    bool statusAsked(uint32_t echoed);
    bool searchAsked();
    bool sourcesAsked(const MD4Hash& hash);
    bool callbackAsked(uint32_t id);
    // Drops a datagram nobody asked for (opcode -1: one without the
    // marker), with a debug line.
    void unasked(int opcode);

    // Written by the sender and by the socket-loop thread's answer.
    std::atomic<bool> answered{true};
    // Milliseconds since the last datagram sent; guarded by the server
    // manager's ExServer lock.
    int idle = 0;
    // A link deleted without its destroy (the pool's final clean-up) still
    // leaves the manager's list.
    std::atomic<bool> listed{false};

    // What this link has asked its server: written by the senders (ExServer
    // lock held) and read by the socket-loop thread's answers. A leaf: nothing
    // else is locked while it is held.
    zq_mutex askedLock;
    // The last status request: its time as sent, and whether it is open.
    bool statusOpen ZQ_GUARDED_BY(askedLock) = false;
    uint32_t statusTime ZQ_GUARDED_BY(askedLock) = 0;
    int64_t statusAt ZQ_GUARDED_BY(askedLock) = 0;
    // The last search sent, and which of the manager's searches it was.
    bool searchOpen ZQ_GUARDED_BY(askedLock) = false;
    int64_t searchAt ZQ_GUARDED_BY(askedLock) = 0;
    uint32_t searchNumber ZQ_GUARDED_BY(askedLock) = 0;
    // The hashes asked by 154 and the IDs asked by 156 within the window;
    // older ones are dropped at each send, so each holds at most what was
    // asked in the last 35 s.
    std::vector<Asked<MD4Hash>> sourceRequests ZQ_GUARDED_BY(askedLock);
    std::vector<Asked<uint32_t>> callbackRequests ZQ_GUARDED_BY(askedLock);
};
