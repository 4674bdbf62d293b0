// The common part of the scripted servers and peers of the whole-program
// tests: TCP links on 127.0.0.1 that speak the framing byte for byte (0xE3, a
// u32 little-endian length, the payload whose first byte is the opcode), a
// listener on a free port, one thread of its own that reads every link and
// records each frame, and sending from any thread.
//
//   ScriptedPeer peer;                         // any FrameEndpoint
//   auto hello = peer.waitFrame(0x01, 20s);    // first 0x01 on any link
//   peer.sendFrame(hello->link, op(0x4C) + ...);
//   auto after = peer.frameCount();
//   peer.waitFrame(0x47, 20s, after);          // the next 0x47 from then on
//
// Links are numbered from 0 in the order they were accepted or dialled. A
// frame whose marker is not 0xE3 or whose length is 0 is recorded with
// opcode -1 (its first bytes in the body) and the link is closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

struct Frame {
    int link = -1;
    int opcode = -1;
    std::string body;  // the payload after the opcode
};

class FrameEndpoint {
public:
    FrameEndpoint() : FrameEndpoint(nullptr) {}
    // The listening port is one that `fits` accepts (tried on fresh free
    // ports; the server needs port + 4 free for its UDP socket as well).
    // It listens on 127.0.0.1, or on the loopback address listenIp (an IPv4
    // value in network order as it lies in memory, such as wire::loopbackId).
    explicit FrameEndpoint(const std::function<bool(int port)>& fits, uint32_t listenIp = 0);
    virtual ~FrameEndpoint();
    FrameEndpoint(const FrameEndpoint&) = delete;
    FrameEndpoint& operator=(const FrameEndpoint&) = delete;

    // The listening port (on 127.0.0.1 or the address given).
    int port() const { return port_; }

    int linkCount();
    // Waits until at least n links were opened.
    bool waitForLinks(int n, std::chrono::milliseconds timeout = 20s);
    // Connects to 127.0.0.1:port; the new link's number, or -1.
    int dial(int port);
    // Raw bytes, a whole frame around payload (opcode first), on one link.
    // False when the link is closed or the bytes could not be sent.
    bool send(int link, const std::string& bytes);
    bool sendFrame(int link, const std::string& payload);
    // Closes our end of a link.
    void closeLink(int link);
    // Whether the other side has closed the link (within the time).
    bool waitLinkClosed(int link, std::chrono::milliseconds timeout = 20s);
    bool linkOpen(int link);

    // Every frame received so far, in order.
    std::vector<Frame> frames();
    size_t frameCount();
    int countFrames(int opcode);
    // The first frame with that opcode (any link when link is -1) among the
    // frames from number `from` on, waiting for it up to the time.
    std::optional<Frame> waitFrame(int opcode, std::chrono::milliseconds timeout = 20s,
                                   size_t from = 0, int link = -1);
    // A hook run on the endpoint's thread for each frame before the built-in
    // answers; returning true skips them.
    void setHandler(std::function<bool(const Frame&)> handler);

protected:
    // Starts the thread; the derived class calls it at the end of its
    // constructor and stopThread at the start of its destructor.
    void startThread();
    void stopThread();
    // Built-in answers, on the endpoint's thread.
    virtual void onFrame(const Frame&) {}
    // A further descriptor the thread watches (the server's UDP socket).
    virtual int extraFd() { return -1; }
    virtual void onExtraReadable() {}

    std::mutex mutex_;
    std::condition_variable changed_;

private:
    struct Link {
        int fd = -1;
        bool open = true;
        std::string in;
        std::mutex sendLock;
    };
    std::shared_ptr<Link> link(int n);
    void run();
    void readLink(int n, const std::shared_ptr<Link>& l);
    int addLink(int fd);

    int listener_ = -1;
    int port_ = 0;
    bool stop_ = false;
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<Frame> frames_;
    std::function<bool(const Frame&)> handler_;
    std::thread thread_;
};

// Waits (polling, bounded) until pred holds.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s);

}  // namespace harness
