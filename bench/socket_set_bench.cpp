// One cycle of the socket loop over its socket set: a single poll over every
// registered socket, then the readiness check of each socket, for 10, 100 and
// 1,000 registered loopback connections (half of them with data waiting).
// The check finds a socket's entry through the set's index map, so the cost
// per socket stays flat as the set grows; the reference finds each entry by
// scanning the poll array, as a set without the map would, and grows with
// the number of sockets.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <memory>
#include <vector>

#include "tests/zqmin/net/LoopbackHelpers.h"
#include "zqmin/net/linux_socket_set.h"
#include "zqmin/net/zq_tcpip_sock.h"

namespace {

// N connected loopback pairs: ours registered in a set, the far ends held
// open; every second far end has written a byte that is never read.
struct Sockets {
    loopback::Listener listener{1024};
    std::vector<std::unique_ptr<zq_tcpip_sock>> ours;
    std::vector<int> theirs;
    linux_socket_set set;
    explicit Sockets(int n) {
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<zq_tcpip_sock>(ZQ_SOCK_STREAM);
            s->connect(loopback::address(listener.port));
            int far = listener.acceptOne();
            if (i % 2 == 0)
                loopback::writeAll(far, "x");
            s->set_blocking(false);
            s->add_to_set(&set, ZQ_SOCK_READABLE | ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR);
            ours.push_back(std::move(s));
            theirs.push_back(far);
        }
    }
    ~Sockets() {
        for (int fd : theirs)
            close(fd);
    }
};

void BM_PollCycle(benchmark::State& state) {
    Sockets sockets(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int ready = sockets.set.wait(0);
        int flags = 0;
        for (auto& s : sockets.ours)
            flags += s->check_in_set(&sockets.set, 7);
        benchmark::DoNotOptimize(ready);
        benchmark::DoNotOptimize(flags);
    }
    state.counters["per_socket"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PollCycle)->Arg(10)->Arg(100)->Arg(1000);

// The reference: the same cycle with each socket's entry found by a scan.
void BM_PollCycleLinearScan(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    Sockets sockets(n);
    std::vector<pollfd> entries;
    for (auto& s : sockets.ours)
        entries.push_back(pollfd{s->get_descriptor(), POLLIN | POLLOUT, 0});
    for (auto _ : state) {
        int ready = ::poll(entries.data(), entries.size(), 0);
        int flags = 0;
        for (auto& s : sockets.ours) {
            int fd = s->get_descriptor();
            for (const pollfd& e : entries) {
                if (e.fd == fd) {
                    flags += e.revents & (POLLIN | POLLOUT | POLLERR);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(ready);
        benchmark::DoNotOptimize(flags);
    }
    state.counters["per_socket"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_PollCycleLinearScan)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
