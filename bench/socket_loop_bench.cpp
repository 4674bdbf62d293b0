// Rate-limit accuracy of the client's socket loop: eight loopback connections
// push frames as fast as the loop lets them, under upload limits of 5, 50 and
// 500 bytes per millisecond, then receive frames that their peers push as
// fast as they can, under the same download limits. Each run reports the
// achieved rate over the limit (the goal: within 3 %). Then the processor
// time the loop thread takes when idle, with no connection and with 50 quiet
// ones.
//
// The measuring time of each run is a flag: --rate_seconds=N (default 20)
// for the limits, --idle_seconds=N (default 10) for the idle runs;
// --connections=N (default 8) sets the connections of the rate runs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "client/settings/Preferences.h"
#include "client/socketloop/STSocketPool.h"
#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/net/zq_tcpip_sock.h"
#include "zqmin/time/zq_time.h"

namespace {

double rateSeconds = 20;
double idleSeconds = 10;

// Test connections on each side of a rate run. A connection moves at most
// one chunk of one frame per cycle, so the connections together must be able
// to ask for more than the limit at the loop's pace (one connection of 10 KB
// frames tops out near 140 bytes per millisecond).
int connectionCount = 8;
// A data frame's payload, as a download's data packets are.
constexpr int kFrameBytes = 10240;
// Time for the loop and the socket buffers to settle before measuring.
constexpr int kWarmUpMs = 1000;

class Silent : public UIInterface {
public:
    void println(const char*, ...) override {}
    void print(const char*, ...) override {}
    void debug(const char*, ...) override {}
    void printFlush(const char*, ...) override {}
};
Silent silent;

using benchsupport::processCpuMs;

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A loopback TCP connection: the far end a plain blocking descriptor, the
// near end a non-blocking socket for the loop.
struct Pair {
    int far = -1;
    std::unique_ptr<zq_socket> near;
    Pair() {
        const int accepted = benchsupport::loopbackConnection(&far);
        near = std::make_unique<zq_tcpip_sock>(accepted, ZQ_SOCK_STREAM);
        near->set_blocking(false);
    }
};

// A frame that queues its successor once it has gone out, so its connection
// always has something to send.
class Pusher;
class RefillPacket : public Packet {
public:
    RefillPacket(Pusher* owner);
    void sent() override;

private:
    Pusher* owner;
};

class Pusher : public Connection {
public:
    Pusher(std::unique_ptr<zq_socket> socket, SocketPool* pool)
        : Connection(std::move(socket), pool) {}
    void push() { send(new RefillPacket(this)); }
    bool processMessage(int, zq_file*) override { return true; }
    std::atomic<bool> refill{true};
};

RefillPacket::RefillPacket(Pusher* owner) : Packet(kFrameBytes), owner(owner) {
    getPayload().write_8(0x46);
    static const std::string body(kFrameBytes - 1, 'd');
    getPayload().write(body.data(), static_cast<unsigned>(body.size()));
}

void RefillPacket::sent() {
    if (owner->refill)
        owner->push();
}

// The loop with its connections, their far ends and the threads that drain
// or feed the far ends.
struct Rig {
    STSocketPool pool;
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<Pusher*> connections;
    std::vector<std::thread> peers;
    std::atomic<bool> done{false};

    Rig(int n, bool upload, bool feed) {
        pool.start();
        for (int i = 0; i < n; i++) {
            pairs.push_back(std::make_unique<Pair>());
            Pusher* c = new Pusher(std::move(pairs.back()->near), &pool);
            if (upload) {
                c->push();
                c->push();
            }
            connections.push_back(c);
            pool.add(c);
        }
        for (auto& pair : pairs) {
            const int fd = pair->far;
            if (upload) {
                peers.emplace_back([fd] {
                    char buffer[65536];
                    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                    }
                });
            } else if (feed) {
                peers.emplace_back([fd] {
                    std::string frame(5 + kFrameBytes, 'u');
                    frame[0] = static_cast<char>(0xE3);
                    const uint32_t len = kFrameBytes;
                    std::memcpy(&frame[1], &len, 4);  // little-endian machine
                    frame[5] = 0x46;
                    while (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) > 0) {
                    }
                });
            }
        }
    }
    ~Rig() {
        for (Pusher* c : connections)
            c->refill = false;
        pool.stop();
        for (auto& pair : pairs)
            ::shutdown(pair->far, SHUT_RDWR);
        for (auto& t : peers)
            t.join();
        for (auto& pair : pairs)
            ::close(pair->far);
        pool.deleteAll();
    }
    int64_t moved(bool upload) {
        int64_t total = 0;
        for (Pusher* c : connections)
            total += upload ? c->getBytesSent() : c->getBytesReceived();
        return total;
    }
};

void setLimits(float up, float down) {
    preferences.userMaxUpF = up;
    preferences.userMaxDownF = down;
}

void runLimit(benchmark::State& state, bool upload) {
    const float limit = static_cast<float>(state.range(0));
    for (auto _ : state) {
        setLimits(upload ? limit : 0, upload ? 0 : limit);
        Rig rig(connectionCount, upload, !upload);
        usleep(kWarmUpMs * 1000);
        const int64_t before = rig.moved(upload);
        const double start = wallMs();
        usleep(static_cast<useconds_t>(rateSeconds * 1e6));
        const int64_t after = rig.moved(upload);
        const double elapsed = wallMs() - start;
        state.SetIterationTime(elapsed / 1000);
        const double achieved = static_cast<double>(after - before) / elapsed;
        state.counters["connections"] = connectionCount;
        state.counters["limit_B_per_ms"] = limit;
        state.counters["achieved_B_per_ms"] = achieved;
        state.counters["achieved_over_limit"] = achieved / limit;
        setLimits(0, 0);
    }
}

void BM_UploadLimit(benchmark::State& state) {
    runLimit(state, true);
}
void BM_DownloadLimit(benchmark::State& state) {
    runLimit(state, false);
}

void BM_IdleLoop(benchmark::State& state) {
    for (auto _ : state) {
        setLimits(0, 0);
        Rig rig(static_cast<int>(state.range(0)), false, false);
        usleep(500 * 1000);
        const double cpuBefore = processCpuMs();
        const double start = wallMs();
        usleep(static_cast<useconds_t>(idleSeconds * 1e6));
        const double cpu = processCpuMs() - cpuBefore;
        const double elapsed = wallMs() - start;
        state.SetIterationTime(elapsed / 1000);
        state.counters["connections"] = static_cast<double>(state.range(0));
        state.counters["cpu_ms_per_s"] = cpu / (elapsed / 1000);
        state.counters["cpu_percent"] = 100 * cpu / elapsed;
    }
}

BENCHMARK(BM_UploadLimit)
    ->Arg(5)
    ->Arg(50)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_DownloadLimit)
    ->Arg(5)
    ->Arg(50)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleLoop)->Arg(0)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Takes --rate_seconds=N, --idle_seconds=N and --connections=N out of the
// arguments.
void takeFlags(int* argc, char** argv) {
    int out = 1;
    for (int i = 1; i < *argc; i++) {
        const char* a = argv[i];
        if (std::strncmp(a, "--rate_seconds=", 15) == 0) {
            rateSeconds = std::atof(a + 15);
        } else if (std::strncmp(a, "--idle_seconds=", 15) == 0) {
            idleSeconds = std::atof(a + 15);
        } else if (std::strncmp(a, "--connections=", 14) == 0) {
            connectionCount = std::atoi(a + 14);
        } else {
            argv[out++] = argv[i];
        }
    }
    *argc = out;
}

}  // namespace

int main(int argc, char** argv) {
    takeFlags(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    globalUI = &silent;
    globalProtocol = zq_create_tcpip_protocol(nullptr).release();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
