// Helpers for the framework's thread, pool and connection tests: an output
// sink that keeps what was printed, fixtures with it (and with a started
// servicing pool), a protocol to script, a scripted socket for the framing
// code, loopback socket pairs and the installed protocol.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/NetworkGlobals.h"
#include "framework/UIInterface.h"
#include "tests/framework/ServicingPool.h"
#include "tests/support/CapturingSink.h"
#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_host_info.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/net/zq_tcpip_sock.h"

namespace nettest {

// Keeps every printed text; debug text only while verbose, as the sink does.
class CaptureUI : public testsupport::CapturingSink<UIInterface> {};

// Installs a capturing sink and the direct TCP/IP protocol for one test.
class NetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedUI_ = globalUI;
        globalUI = &ui;
        if (globalProtocol == nullptr) {
            globalProtocol = zq_create_tcpip_protocol(nullptr).release();
        }
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
    }
    void TearDown() override {
        globalUI = savedUI_;
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
    }

    CaptureUI ui;

private:
    UIInterface* savedUI_ = nullptr;
};

// A test with the capturing sink and a started servicing pool, which it stops
// and empties at the end.
class ServicingPoolFixture : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        pool.start();
    }
    void TearDown() override {
        pool.stop();
        pool.deleteAll();
        NetFixture::TearDown();
    }

    ServicingPool pool;
};

// A protocol that passes every call to a direct TCP/IP protocol of its own;
// tests override the calls they script.
class DelegatingProtocol : public zq_protocol {
public:
    const char* name() const override { return real->name(); }
    std::unique_ptr<zq_socket_set> create_socket_set() override {
        return real->create_socket_set();
    }
    std::unique_ptr<zq_address> name_to_address(const zq_str& name, int a, int b) override {
        return real->name_to_address(name, a, b);
    }
    std::unique_ptr<zq_socket> connect(const zq_address& address, int type,
                                       bool blocking) override {
        return real->connect(address, type, blocking);
    }
    void get_host_info(zq_host_info& info) override { real->get_host_info(info); }
    std::unique_ptr<zq_socket> listen(int port, int timeoutMs, int type,
                                      const zq_address* address) override {
        return real->listen(port, timeoutMs, type, address);
    }

protected:
    std::unique_ptr<zq_tcpip_protocol> real = zq_create_tcpip_protocol(nullptr);
};

// A socket whose reads and writes follow a script, for the framing code.
// Each read step gives bytes (at most what the call asks for; the rest stays
// for the next call), or a bare result (0 would block, -1 failure or end of
// stream). Each write step accepts at most a number of bytes, or gives a bare
// result. When a script runs out, reads would block and writes accept all.
class ScriptedSocket : public zq_socket {
public:
    struct Step {
        std::string bytes;  // read: the bytes to deliver
        int result = 0;     // read without bytes / write: 0 or -1; write: > 0 the most accepted
    };

    void giveBytes(const std::string& bytes) { reads.push_back({bytes, 0}); }
    void giveResult(int result) { reads.push_back({"", result}); }
    void acceptAtMost(int n) { writes.push_back({"", n}); }
    void writeResult(int result) { writes.push_back({"", result}); }

    int read(void* buffer, unsigned length) override {
        readSizes.push_back(length);
        if (reads.empty()) {
            return 0;
        }
        Step& step = reads.front();
        if (step.bytes.empty()) {
            const int r = step.result;
            reads.pop_front();
            return r;
        }
        const size_t n = std::min<size_t>(length, step.bytes.size());
        std::memcpy(buffer, step.bytes.data(), n);
        step.bytes.erase(0, n);
        if (step.bytes.empty()) {
            reads.pop_front();
        }
        return static_cast<int>(n);
    }
    int write(const void* buffer, unsigned length) override {
        writeSizes.push_back(length);
        int n = static_cast<int>(length);
        if (!writes.empty()) {
            const int r = writes.front().result;
            writes.pop_front();
            if (r <= 0) {
                return r;
            }
            n = std::min(n, r);
        }
        written.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
        return n;
    }

    bool accept(std::unique_ptr<zq_socket>&) override { return false; }
    int read_from(void*, unsigned, std::unique_ptr<zq_address>*) override { return -1; }
    int write_to(const void*, unsigned, const zq_address&) override { return -1; }
    int wait(int, int, zq_progress*) override { return 0; }
    void add_to_set(zq_socket_set*, int) override {}
    void remove_from_set(zq_socket_set*) override {}
    int check_in_set(zq_socket_set*, int) override { return 0; }
    bool close() override {
        const bool was = !closed;
        closed = true;
        return was;
    }
    void set_blocking(bool) override {}
    std::unique_ptr<zq_address> get_local_address() override { return nullptr; }
    std::unique_ptr<zq_address> get_remote_address() override { return nullptr; }

    std::deque<Step> reads;
    std::deque<Step> writes;
    std::vector<unsigned> readSizes;
    std::vector<unsigned> writeSizes;
    std::string written;
    bool closed = false;
};

// A frame: the marker, the little-endian length and the payload.
inline std::string frame(const std::string& payload, uint8_t marker = 0xE3) {
    std::string out(1, static_cast<char>(marker));
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    return out + payload;
}

// 127.0.0.1 as an IPv4 value.
constexpr uint32_t kLoopback = 0x0100007F;

// A listening TCP socket on 127.0.0.1 and a free port; the descriptor, with
// the port in *port.
inline int listenLoopback(int* port, int type = SOCK_STREAM) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (type == SOCK_STREAM) {
        EXPECT_EQ(::listen(fd, 16), 0);
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// A blocking TCP descriptor connected to 127.0.0.1:port.
inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// The far end of a loopback TCP connection as a test script drives it: one
// blocking descriptor without send delay, whose reads give up after 10 s.
class BlockingEnd {
public:
    explicit BlockingEnd(int fd) : fd(fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    BlockingEnd(BlockingEnd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    ~BlockingEnd() { closeNow(); }
    BlockingEnd(const BlockingEnd&) = delete;
    BlockingEnd& operator=(const BlockingEnd&) = delete;

    void closeNow() {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // At most n bytes, fewer at the end of the stream or after 10 s.
    std::string receive(size_t n) const {
        std::string out;
        char buffer[65536];
        while (out.size() < n) {
            const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }
    // One whole frame, header included; what arrived when the stream ends.
    std::string frame() const {
        std::string header = receive(5);
        if (header.size() < 5) {
            return header;
        }
        const uint32_t n = uint8_t(header[1]) | uint8_t(header[2]) << 8 | uint8_t(header[3]) << 16 |
                           uint32_t(uint8_t(header[4])) << 24;
        return header + receive(n);
    }
    // Whether the other side closed the connection (within 10 s), whatever
    // it sent before.
    bool closedByClient() const {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got == 0) {
                return true;
            }
            if (got < 0) {
                return errno == ECONNRESET;
            }
        }
    }
    // Whether nothing arrives and the connection stays open for ms.
    bool quietFor(int ms) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    int fd;
};

// Both ends of one loopback TCP connection: the far end as a plain blocking
// descriptor (the test's peer) and the near end as a non-blocking socket
// object for the code under test.
struct LoopbackPair {
    int peer = -1;
    std::unique_ptr<zq_socket> near;
    LoopbackPair() {
        int port = 0;
        const int listener = listenLoopback(&port);
        peer = connectLoopback(port);
        const int accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        near = std::make_unique<zq_tcpip_sock>(accepted, ZQ_SOCK_STREAM);
        near->set_blocking(false);
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoopbackPair() {
        if (peer >= 0) {
            ::close(peer);
        }
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
    void closePeer() {
        ::close(peer);
        peer = -1;
    }
    void send(const std::string& bytes) const {
        EXPECT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads exactly n bytes from the peer's side (blocking, with a bound).
    std::string receive(size_t n) const {
        timeval limit{10, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string out;
        char buffer[65536];
        while (out.size() < n) {
            const ssize_t got = ::recv(peer, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }
};

// Waits (bounded, about 10 s) until pred holds.
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) {
            return true;
        }
        usleep(5000);
    }
    return pred();
}

}  // namespace nettest
