// A proxy that follows a script, for the handshakes no packaged server
// speaks and for every failure path: it accepts one connection on a free
// port of 127.0.0.1, then takes and sends exactly the bytes it is told to.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/zqmin/net/LoopbackHelpers.h"

class ScriptedProxy {
public:
    struct Step {
        enum Kind { Expect, ExpectHeader, Send, Pause, Close } kind;
        size_t count = 0;
        std::string bytes;
        int ms = 0;
    };
    // Takes count bytes.
    static Step expect(size_t count) { return {Step::Expect, count, {}, 0}; }
    // Takes bytes up to and including an empty line.
    static Step expectHeader() { return {Step::ExpectHeader, 0, {}, 0}; }
    static Step send(const std::string& bytes) { return {Step::Send, 0, bytes, 0}; }
    static Step pause(int ms) { return {Step::Pause, 0, {}, ms}; }
    static Step close() { return {Step::Close, 0, {}, 0}; }

    explicit ScriptedProxy(std::vector<Step> steps) : script(std::move(steps)) {
        runner = std::thread([this] { run(); });
    }
    ~ScriptedProxy() {
        stop = true;
        runner.join();
    }
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    int port() const { return listener.port; }
    // Everything the client has sent so far.
    std::string received() {
        std::lock_guard<std::mutex> guard(lock);
        return taken;
    }
    // Waits (up to 5 s) until the script has run to its end.
    bool finished() {
        for (int i = 0; i < 500 && !done; ++i)
            usleep(10000);
        return done;
    }

private:
    void take(const std::string& bytes) {
        std::lock_guard<std::mutex> guard(lock);
        taken += bytes;
    }
    void run() {
        int fd = -1;
        while (fd < 0 && !stop)
            fd = listener.acceptOne(50);
        if (fd < 0)
            return;
        for (const Step& step : script) {
            if (step.kind == Step::Expect) {
                take(loopback::readSome(fd, step.count));
            } else if (step.kind == Step::ExpectHeader) {
                std::string header;
                while (header.find("\r\n\r\n") == std::string::npos && !stop) {
                    std::string c = loopback::readSome(fd, 1, 5000);
                    if (c.empty())
                        break;
                    header += c;
                }
                take(header);
            } else if (step.kind == Step::Send) {
                loopback::writeAll(fd, step.bytes);
            } else if (step.kind == Step::Pause) {
                usleep(static_cast<useconds_t>(step.ms) * 1000);
            } else {
                ::close(fd);
                fd = -1;
                break;
            }
        }
        done = true;
        // Keep the connection until the client is finished with it; take
        // whatever else it sends.
        while (fd >= 0 && !stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            take(std::string(buf, static_cast<size_t>(n)));
        }
        if (fd >= 0)
            ::close(fd);
    }

    loopback::Listener listener;
    std::vector<Step> script;
    std::mutex lock;
    std::string taken;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread runner;
};
