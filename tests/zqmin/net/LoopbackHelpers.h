// Raw loopback sockets for the socket and proxy tests: listeners on free
// ports of 127.0.0.1, plain connects, and a listener whose backlog is full so
// that a connect to it hangs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace loopback {

inline sockaddr_in address(int port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// The IPv4 value of 127.0.0.1 (memory order).
inline uint32_t ip() {
    return htonl(INADDR_LOOPBACK);
}

struct Listener {
    int fd = -1;
    int port = 0;
    explicit Listener(int backlog = 16) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, backlog);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0)
            close(fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Accepts one connection within ms; -1 when none came.
    int acceptOne(int ms = 5000) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// A blocking connect; -1 on failure.
inline int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until n bytes came, the peer closed or ms passed.
inline std::string readSome(int fd, size_t n, int ms = 5000) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            break;
        char buf[4096];
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

inline void writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t r = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        done += static_cast<size_t>(r);
    }
}

// A listener that never accepts and whose queue is full: a further connect
// to it stays pending (its SYN is dropped) until it is cancelled.
struct FullBacklog {
    Listener listener{0};
    std::vector<int> fillers;
    FullBacklog() {
        for (int i = 0; i < 16; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a = address(listener.port);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers.push_back(fd);
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 200) == 0)
                break;  // this one hangs: the queue is full
        }
    }
    ~FullBacklog() {
        for (int fd : fillers)
            close(fd);
    }
};

}  // namespace loopback
