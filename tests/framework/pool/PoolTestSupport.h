// A connection for the pool and registry tests that reports what the pool
// and the connect task do with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/Connection.h"
#include "framework/SocketPool.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/zq_error.h"

namespace pooltest {

// What became of one connection; outlives it.
struct Fate {
    std::atomic<int> deleted{0};
    std::atomic<int> addedToSet{0};
    std::atomic<int> connected{0};
    std::atomic<int> failed{0};
    std::atomic<int> steps{0};
    // One-shot switch: poll() swaps it back to false as it raises, so one cycle fails and the next
    // polls normally.
    std::atomic<bool> raiseInPoll{false};
    std::atomic<bool> hadSocket{false};
    void gotBytes(const char* data, size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        bytes.append(data, n);
    }
    // Returns a copy made under the lock, because the test thread reads while a worker may still
    // be appending.
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }

private:
    std::mutex mutex;
    std::string bytes;
};

class ProbeConnection : public Connection {
public:
    ProbeConnection(uint32_t ip, int port, Fate& fate) : Connection(ip, port), fate(fate) {}
    ProbeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool, Fate& fate)
        : Connection(std::move(socket), pool), fate(fate) {}
    ~ProbeConnection() override { fate.deleted++; }

    void doTask(SocketPool*) override {
        fate.steps++;
        // A closing connection does no more reading; it hands itself to the pool, which destroys
        // it later, so returning straight away is enough.
        if (closing) {
            pool->remove(this);
            return;
        }
        char buffer[256];
        const int n = socket->read(buffer, sizeof buffer);
        if (n < 0) {
            pool->remove(this);
            return;
        }
        // A read of zero bytes also comes here and appends nothing. Clearing busy comes last,
        // after the bytes are recorded; the two removal paths above leave it as it was.
        fate.gotBytes(buffer, static_cast<size_t>(n));
        busy = false;
    }
    bool poll() override {
        if (fate.raiseInPoll.exchange(false)) {
            ZQ_ERROR("poll failed");
        }
        return Connection::poll();
    }
    void addToSet() override {
        fate.addedToSet++;
        Connection::addToSet();
    }
    void connected() override {
        // Stored before the counter goes up, so a test that sees connected at 1 also reads the
        // final hadSocket.
        fate.hadSocket = socket != nullptr && pool != nullptr;
        fate.connected++;
    }
    void connectFailed() override {
        fate.failed++;
        Connection::connectFailed();
    }

private:
    Fate& fate;
};

}  // namespace pooltest
