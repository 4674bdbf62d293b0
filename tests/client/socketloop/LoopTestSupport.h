// Test connections for the socket loops: each notes the steps it is given,
// can be told to fail in one, queues frames of any size and counts its own
// destruction.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Connection.h"
#include "framework/Packet.h"
#include "zqmin/zq_error.h"

namespace looptest {

// A connection that notes each step it is given and can be told to fail.
class Noted : public Connection {
public:
    Noted(std::unique_ptr<zq_socket> socket, SocketPool* pool, std::vector<int>* steps, int id)
        : Connection(std::move(socket), pool), steps(steps), id(id) {}
    ~Noted() override {
        if (destroyed != nullptr)
            (*destroyed)++;
    }
    void doTask(SocketPool* pool) override {
        steps->push_back(id);
        if (throwInStep)
            ZQ_ERROR("step failed");
        Connection::doTask(pool);
    }
    // Queues one frame of n payload bytes.
    void queue(int n) {
        Packet* p = new Packet(n);
        p->getPayload().write_8(0x01);
        std::string body(size_t(n - 1), 'x');
        p->getPayload().write(body.data(), unsigned(body.size()));
        send(p);
    }
    std::vector<int>* steps;
    int id;
    bool throwInStep = false;
    int* destroyed = nullptr;
};

// What the peer's end has received so far, without waiting for more than a
// moment.
inline std::string drain(int fd) {
    std::string out;
    char buffer[65536];
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, 50) > 0) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    return out;
}

}  // namespace looptest
