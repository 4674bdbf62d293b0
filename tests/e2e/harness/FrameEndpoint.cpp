/*
 * Runs a poll loop on one thread that accepts links, cuts their byte streams into frames and
 * records these for waiting test threads. Accepted and dialled sockets both enter through
 * addLink(); readLink() then records each frame before passing it to the handler or onFrame().
 * mutex_ guards the link list, open flags, frames, handler and stop flag, while changed_ wakes
 * those waiting for links or frames. Links stay in the list, with their descriptors open, until
 * the destructor, so a link number remains valid throughout.
 */
#include "tests/e2e/harness/FrameEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "tests/e2e/harness/Wire.h"

namespace harness {

namespace {

// TCP_NODELAY sends small frames at once instead of holding them to join later data. When the send
// limit expires, FrameEndpoint::send() returns false.
void tune(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that stops reading must not hang the test for ever.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

// pred is tried before the clock is looked at, so it runs at least once even with a zero timeout.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

FrameEndpoint::FrameEndpoint(const std::function<bool(int port)>& fits, uint32_t listenIp) {
    // Only addresses of 127.0.0.0/8.
    if ((listenIp & 0xFFu) != 0x7Fu)
        listenIp = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 100; attempt++) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so bind picks a free one and getsockname reports it. `fits` is asked
        // while the socket already holds that port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = listenIp;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (!fits || fits(port_))
            return;
        ::close(listener_);
    }
    ADD_FAILURE() << "no free listening port found";
}

FrameEndpoint::~FrameEndpoint() {
    stopThread();
    for (const auto& l : links_)
        ::close(l->fd);
    ::close(listener_);
}

// run() calls virtual functions, so the derived object must be fully constructed before this.
void FrameEndpoint::startThread() {
    thread_ = std::thread([this] { run(); });
}

// The lock is released before the join because run() takes it each round and would otherwise never
// get to see stop_. Nothing interrupts poll; its 50 ms limit bounds the delay. A second call finds
// nothing to join.
void FrameEndpoint::stopThread() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    if (thread_.joinable())
        thread_.join();
}

// Called on the endpoint's thread for accepted links and on the caller's for dialled ones. Taking
// the index under the lock keeps two simultaneous additions from sharing a number.
int FrameEndpoint::addLink(int fd) {
    tune(fd);
    auto l = std::make_shared<Link>();
    l->fd = fd;
    std::lock_guard<std::mutex> guard(mutex_);
    links_.push_back(l);
    changed_.notify_all();
    return int(links_.size()) - 1;
}

// Returns a shared pointer so the link can be used after unlocking, even if links_ reallocates
// meanwhile.
std::shared_ptr<FrameEndpoint::Link> FrameEndpoint::link(int n) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (n < 0 || n >= int(links_.size()))
        return nullptr;
    return links_[size_t(n)];
}

int FrameEndpoint::linkCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return int(links_.size());
}

// Closed links count too, since they stay in the list.
bool FrameEndpoint::waitForLinks(int n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return int(links_.size()) >= n; });
}

int FrameEndpoint::dial(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return addLink(fd);
}

bool FrameEndpoint::send(int n, const std::string& bytes) {
    auto l = link(n);
    if (!l)
        return false;
    // A lock per link keeps frames sent by two threads from mixing. It is not mutex_, so a send
    // that blocks does not stop the endpoint from reading and recording.
    std::lock_guard<std::mutex> guard(l->sendLock);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(l->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

bool FrameEndpoint::sendFrame(int n, const std::string& payload) {
    return send(n, wire::frameOf(payload));
}

// Only shuts the connection down. The endpoint's thread may still be polling the descriptor, and
// closing it would let a new socket take the same number.
void FrameEndpoint::closeLink(int n) {
    auto l = link(n);
    if (!l)
        return;
    ::shutdown(l->fd, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(mutex_);
    l->open = false;
    changed_.notify_all();
}

bool FrameEndpoint::linkOpen(int n) {
    auto l = link(n);
    std::lock_guard<std::mutex> guard(mutex_);
    return l && l->open;
}

// Also true after our own closeLink(), which clears the same flag.
bool FrameEndpoint::waitLinkClosed(int n, std::chrono::milliseconds timeout) {
    auto l = link(n);
    if (!l)
        return false;
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return !l->open; });
}

std::vector<Frame> FrameEndpoint::frames() {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

size_t FrameEndpoint::frameCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_.size();
}

int FrameEndpoint::countFrames(int opcode) {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (const Frame& f : frames_)
        n += f.opcode == opcode;
    return n;
}

// `from` is an index into the list of all frames, not per link or opcode. With opcodes 0x01, 0x4C,
// 0x01 recorded and from = 1, a wait for 0x01 returns the third frame. Frames already there are
// found without waiting.
std::optional<Frame> FrameEndpoint::waitFrame(int opcode, std::chrono::milliseconds timeout,
                                              size_t from, int onLink) {
    std::unique_lock<std::mutex> guard(mutex_);
    std::optional<Frame> found;
    changed_.wait_for(guard, timeout, [&] {
        for (size_t i = from; i < frames_.size(); i++) {
            if (frames_[i].opcode == opcode && (onLink < 0 || frames_[i].link == onLink)) {
                found = frames_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

// Takes effect from the next frame recorded; a call to the previous handler may still be running
// when this returns.
void FrameEndpoint::setHandler(std::function<bool(const Frame&)> handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    handler_ = std::move(handler);
}

// One recv may bring part of a frame or several, so the rest stays in l->in for the next call.
// That buffer needs no lock because only the endpoint's thread touches it.
void FrameEndpoint::readLink(int n, const std::shared_ptr<Link>& l) {
    char buffer[65536];
    const ssize_t got = ::recv(l->fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        l->open = false;
        changed_.notify_all();
        return;
    }
    l->in.append(buffer, size_t(got));
    while (l->in.size() >= 5) {
        const uint32_t length = wire::readU32(l->in, 1);
        Frame frame;
        frame.link = n;
        if (uint8_t(l->in[0]) != 0xE3 || length == 0) {
            frame.body = l->in.substr(0, 5);
            l->in.clear();
            ::shutdown(l->fd, SHUT_RDWR);
            std::lock_guard<std::mutex> guard(mutex_);
            frames_.push_back(frame);
            l->open = false;
            changed_.notify_all();
            return;
        }
        // The length covers opcode and body but not the five header bytes. For length 3, eight
        // bytes are needed: the opcode at offset 5 and two body bytes from offset 6.
        if (l->in.size() < 5 + size_t(length))
            return;
        frame.opcode = uint8_t(l->in[5]);
        frame.body = l->in.substr(6, length - 1);
        l->in.erase(0, 5 + size_t(length));
        std::function<bool(const Frame&)> handler;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            frames_.push_back(frame);
            // The handler is copied and then called without the lock, since it may call
            // sendFrame() or frameCount(), which take mutex_ themselves.
            handler = handler_;
            changed_.notify_all();
        }
        if (!handler || !handler(frame))
            onFrame(frame);
    }
}

void FrameEndpoint::run() {
    for (;;) {
        std::vector<std::shared_ptr<Link>> links;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stop_)
                return;
            links = links_;
        }
        std::vector<pollfd> fds;
        fds.push_back({listener_, POLLIN, 0});
        const int extra = extraFd();
        // poll ignores a negative descriptor, so this slot is always present and links start at
        // index 2.
        fds.push_back({extra, POLLIN, 0});
        std::vector<int> numbers;
        for (size_t i = 0; i < links.size(); i++) {
            bool open;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                open = links[i]->open;
            }
            if (open) {
                fds.push_back({links[i]->fd, POLLIN, 0});
                // Maps poll slots back to link numbers. With links 0 and 2 open and 1 closed,
                // numbers is {0, 2} and fds[3] belongs to link 2.
                numbers.push_back(int(i));
            }
        }
        // The time limit also lets the loop notice newly dialled links, which enter the set only
        // when it is rebuilt.
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                addLink(fd);
        }
        if (extra >= 0 && (fds[1].revents & POLLIN))
            onExtraReadable();
        for (size_t i = 2; i < fds.size(); i++) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readLink(numbers[i - 2], links[size_t(numbers[i - 2])]);
        }
    }
}

}  // namespace harness
