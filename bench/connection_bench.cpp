// Frames of 16 B, 1 KB, 10 KB and 184 KB over one loopback TCP connection:
// through the framework's connections in a socket pool with unlimited byte
// budgets (packet building, framing, the pool's poll and step, dispatch),
// and through a plain blocking send/recv loop over a loopback socket pair
// made the same way, the physical limit of this machine. Both run in one
// go; the summary at the end gives the ratio of their throughputs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "tests/framework/ServicingPool.h"
#include "zqmin/net/zq_socket_set.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/net/zq_tcpip_sock.h"

namespace {

const int kSizes[] = {16, 1024, 10 * 1024, 184 * 1024};

// Frames in flight at most, so the sender never runs far ahead.
constexpr int kWindow = 64;

using benchsupport::processCpuMs;

// Both ends of a fresh loopback TCP connection, as plain descriptors.
struct Pair {
    int a = -1;
    int b = -1;
    Pair() { b = benchsupport::loopbackConnection(&a); }
};

// Counts what arrives.
class Sink : public Connection {
public:
    using Connection::Connection;
    bool processMessage(int, zq_file*) override {
        frames.fetch_add(1, std::memory_order_release);
        return true;
    }
    std::atomic<int64_t> frames{0};
};

void setUp() {
    static UIInterface quiet;
    if (globalUI == nullptr) {
        globalUI = &quiet;
    }
    if (globalProtocol == nullptr) {
        globalProtocol = zq_create_tcpip_protocol(nullptr).release();
    }
    sendBudget = kUnlimitedBudget;
    receiveBudget = kUnlimitedBudget;
}

void report(benchmark::State& state, int size, double cpuMs) {
    const double frameBytes = size + Packet::kHeaderSize;
    const double megabytes = static_cast<double>(state.iterations()) * frameBytes / 1e6;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes));
    state.counters["cpu_ms_per_MB"] = megabytes > 0 ? cpuMs / megabytes : 0;
}

void BM_Framework(benchmark::State& state) {
    setUp();
    const int size = static_cast<int>(state.range(0));
    Pair pair;
    // The socket loop as the client runs it (each ready connection serviced
    // on the loop's own thread, budgets unlimited), without the pacing
    // pause, so that what is measured is the framework's own cost.
    nettest::ServicingPool pool(0);
    pool.start();
    auto sourceSocket = std::make_unique<zq_tcpip_sock>(pair.a, ZQ_SOCK_STREAM);
    auto sinkSocket = std::make_unique<zq_tcpip_sock>(pair.b, ZQ_SOCK_STREAM);
    sourceSocket->set_blocking(false);
    sinkSocket->set_blocking(false);
    auto* source = new Connection(std::move(sourceSocket), &pool);
    auto* sink = new Sink(std::move(sinkSocket), &pool);
    pool.add(source);
    pool.add(sink);
    const std::string body(static_cast<size_t>(size), 'x');

    // A small first message, as every link starts with a hello: before it a
    // connection takes no frame above 64 KiB.
    auto* hello = new Packet(1);
    hello->getPayload().write_8(0x01);
    source->send(hello);
    int64_t queued = 1;
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        while (queued - sink->frames.load(std::memory_order_acquire) >= kWindow) {
            std::this_thread::yield();
        }
        auto* packet = new Packet(size);
        packet->getPayload().write(body.data(), static_cast<unsigned>(size));
        source->send(packet);
        ++queued;
    }
    while (sink->frames.load(std::memory_order_acquire) < queued) {
        std::this_thread::yield();
    }
    const double cpuMs = processCpuMs() - cpuStart;
    pool.stop();
    pool.deleteAll();
    report(state, size, cpuMs);
}

bool sendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, char* data, size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0) {
            return false;
        }
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void BM_PlainSocket(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Pair pair;
    // The frame as it travels: header and payload in one buffer, one send.
    std::string wire(static_cast<size_t>(size) + 5, 'x');
    wire[0] = static_cast<char>(0xE3);
    std::memcpy(&wire[1], &size, 4);
    std::atomic<int64_t> received{0};
    std::thread receiver([&] {
        std::vector<char> buffer(static_cast<size_t>(size) + 5);
        char header[5];
        while (receiveAll(pair.b, header, 5)) {
            uint32_t n;
            std::memcpy(&n, header + 1, 4);
            if (!receiveAll(pair.b, buffer.data(), n)) {
                break;
            }
            received.fetch_add(1, std::memory_order_release);
        }
    });
    int64_t sent = 0;
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        while (sent - received.load(std::memory_order_acquire) >= kWindow) {
            std::this_thread::yield();
        }
        sendAll(pair.a, wire.data(), wire.size());
        ++sent;
    }
    while (received.load(std::memory_order_acquire) < sent) {
        std::this_thread::yield();
    }
    const double cpuMs = processCpuMs() - cpuStart;
    ::shutdown(pair.a, SHUT_RDWR);
    receiver.join();
    ::close(pair.a);
    ::close(pair.b);
    report(state, size, cpuMs);
}

// Prints the usual table, then the framework's throughput against the plain
// loop's for each size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nframework / plain blocking loop, throughput:\n");
        for (int size : kSizes) {
            const double framework = rate("BM_Framework/" + std::to_string(size) + "/");
            const double plain = rate("BM_PlainSocket/" + std::to_string(size) + "/");
            if (plain > 0) {
                std::printf("  %7d B frames: %8.1f MB/s vs %8.1f MB/s  ratio %.2f\n", size,
                            framework / 1e6, plain / 1e6, framework / plain);
            }
        }
    }

private:
    double rate(const std::string& prefix) const {
        for (const auto& [name, value] : rates) {
            if (name.rfind(prefix, 0) == 0) {
                return value;
            }
        }
        return 0;
    }

    std::map<std::string, double> rates;
};

}  // namespace

// Both loops over the same frame sizes, each for at least a second.
static void frameSizes(benchmark::internal::Benchmark* b) {
    for (int size : kSizes) {
        b->Arg(size);
    }
    b->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_Framework)->Apply(frameSizes);
BENCHMARK(BM_PlainSocket)->Apply(frameSizes);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
