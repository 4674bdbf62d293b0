// Test connections for the socket loops: each notes the steps it is given,
// can be told to fail in one, queues frames of any size and counts its own
// destruction.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "client/settings/Preferences.h"
#include "framework/Connection.h"
#include "framework/Packet.h"
#include "tests/framework/NetTestSupport.h"
#include "zqmin/time/zq_time.h"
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

// A loop of type Pool driven from the test's thread on the test's clock,
// with the user's limits cleared and the limits and rates put back after;
// each fixture makes its pool in SetUp and says how joined connections reach
// the list.
template <class Pool>
class LoopFixture : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        saved = {preferences.userMaxUpF,   preferences.userMaxDownF, preferences.maxUpSpeed,
                 preferences.maxDownSpeed, preferences.upRate,       preferences.downRate};
        preferences.userMaxUpF = 0;
        preferences.userMaxDownF = 0;
    }
    void TearDown() override {
        pool->deleteAll();
        pool.reset();
        preferences.userMaxUpF = saved[0];
        preferences.userMaxDownF = saved[1];
        preferences.maxUpSpeed = saved[2];
        preferences.maxDownSpeed = saved[3];
        preferences.upRate = saved[4];
        preferences.downRate = saved[5];
        NetFixture::TearDown();
    }
    // Puts the connections join queued on the pool's list.
    virtual void applyJoined() = 0;
    // n connections in the pool, each with its peer.
    std::vector<Noted*> join(int n) {
        std::vector<Noted*> out;
        for (int i = 0; i < n; i++) {
            pairs.push_back(std::make_unique<nettest::LoopbackPair>());
            Noted* c = new Noted(std::move(pairs.back()->near), pool.get(), &steps, i);
            pool->add(c);
            out.push_back(c);
        }
        applyJoined();
        return out;
    }
    // One cycle, ms after the previous one.
    int cycleAfter(int ms) {
        now.add_ms(ms);
        return pool->cycle();
    }

    zq_time now;
    std::unique_ptr<Pool> pool;
    std::vector<std::unique_ptr<nettest::LoopbackPair>> pairs;
    std::vector<int> steps;
    std::vector<float> saved;
};

}  // namespace looptest
