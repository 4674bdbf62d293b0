// Latency of one blocking connect through each kind of proxy on loopback,
// handshake included, against a direct connect to the same server: dante
// for SOCKS4 and SOCKS5, microsocks for SOCKS5 with user name and password,
// tinyproxy for HTTP CONNECT. The proxies are started once, on free ports,
// as the tests start them; a kind whose program is missing is skipped with a
// message.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/zqmin/proxy/RealProxies.h"
#include "zqmin/net/zq_tcpip_protocol.h"

namespace {

// Accepts and closes connections for as long as the benchmark runs.
class Sink {
public:
    // The thread uses listener and stop, which are declared before runner and so are already
    // constructed when it starts. Keep that order.
    Sink() {
        runner = std::thread([this] {
            while (!stop) {
                // A negative result means no connection was taken; the loop then looks at stop
                // again. Accepted connections are closed at once, as the benchmark measures
                // connecting and sends no data of its own.
                int fd = listener.acceptOne(50);
                if (fd >= 0)
                    close(fd);
            }
        });
    }
    // stop must be set before the join, or the thread would loop on and the join never return.
    ~Sink() {
        stop = true;
        runner.join();
    }
    int port() const { return listener.port; }

private:
    loopback::Listener listener{1024};
    std::atomic<bool> stop{false};
    std::thread runner;
};

struct Proxies {
    std::string dir;
    Sink sink;
    std::unique_ptr<realproxy::Server> dante, microsocks, tinyproxy;
    // Starts each proxy whose program is found. The pointer of a missing one stays null, which run
    // turns into a skipped case.
    Proxies() {
        char pattern[] = "/tmp/tarnwick-proxy-bench-XXXXXX";
        // mkdtemp replaces the X characters in pattern itself, so pattern holds the new
        // directory's name on success. If it fails, the files go straight into /tmp.
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        if (!realproxy::find("danted").empty()) {
            int port = realproxy::freePort();
            dante = std::make_unique<realproxy::Server>(realproxy::dante(dir, port), port,
                                                        dir + "/dante.log");
        }
        if (!realproxy::find("microsocks").empty()) {
            int port = realproxy::freePort();
            microsocks = std::make_unique<realproxy::Server>(
                realproxy::microsocks(port, "tarn", "s3cret"), port, dir + "/microsocks.log");
        }
        if (!realproxy::find("tinyproxy").empty()) {
            int port = realproxy::freePort();
            tinyproxy = std::make_unique<realproxy::Server>(realproxy::tinyproxy(dir, port, "", ""),
                                                            port, dir + "/tinyproxy.log");
        }
    }
    // The servers are destroyed before their logs and configuration files are unlinked. The prefix
    // test leaves /tmp alone when mkdtemp failed, and rmdir comes last because it removes only an
    // empty directory.
    ~Proxies() {
        dante.reset();
        microsocks.reset();
        tinyproxy.reset();
        if (dir.rfind("/tmp/tarnwick-proxy-bench-", 0) == 0) {
            for (const char* f : {"/dante.log", "/danted.conf", "/microsocks.log", "/tinyproxy.log",
                                  "/tinyproxy.conf"}) {
                unlink((dir + f).c_str());
            }
            rmdir(dir.c_str());
        }
    }
};

// Benchmark functions receive just the state, so they reach the running proxies through this
// pointer. main sets it before the run and owns the object.
Proxies* proxies = nullptr;

// Body shared by all the cases. A direct connect passes a null server with ZQ_PROXY_NONE and gets
// past both checks; a null server with any other type means the program was not found.
void run(benchmark::State& state, realproxy::Server* server, const char* program, int type,
         const char* user, const char* password) {
    if (type != ZQ_PROXY_NONE && server == nullptr) {
        state.SkipWithError((std::string(program) + " is not installed").c_str());
        return;
    }
    if (server != nullptr && !server->ready()) {
        state.SkipWithError((std::string(program) + " did not start").c_str());
        return;
    }
    zq_proxy_settings settings;
    settings.type = type;
    settings.host = "127.0.0.1";
    settings.port = server ? server->port() : 0;
    settings.user = user;
    settings.password = password;
    auto protocol = zq_create_tcpip_protocol(&settings);
    zq_tcpip_address target(loopback::ip(), proxies->sink.port());
    for (auto _ : state) {
        // The socket is destroyed at the end of each iteration, so closing it is part of the
        // measured time.
        std::unique_ptr<zq_socket> s = protocol->connect(target, ZQ_SOCK_STREAM, true);
        if (s == nullptr) {
            state.SkipWithError("the connect failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
    }
}

void BM_Direct(benchmark::State& state) {
    run(state, nullptr, "", ZQ_PROXY_NONE, nullptr, nullptr);
}
void BM_Socks4Dante(benchmark::State& state) {
    run(state, proxies->dante.get(), "danted", ZQ_PROXY_SOCKS4, nullptr, nullptr);
}
void BM_Socks5Dante(benchmark::State& state) {
    run(state, proxies->dante.get(), "danted", ZQ_PROXY_SOCKS5, nullptr, nullptr);
}
void BM_Socks5LoginMicrosocks(benchmark::State& state) {
    // The user name and password must be the ones Proxies started microsocks with, or the login is
    // refused.
    run(state, proxies->microsocks.get(), "microsocks", ZQ_PROXY_SOCKS5, "tarn", "s3cret");
}
void BM_HttpConnectTinyproxy(benchmark::State& state) {
    run(state, proxies->tinyproxy.get(), "tinyproxy", ZQ_PROXY_HTTP, nullptr, nullptr);
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Socks4Dante)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Socks5Dante)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Socks5LoginMicrosocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpConnectTinyproxy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Lives on main's stack until after the benchmarks have run, so the proxies start once for all
    // cases and are cleaned up when main returns.
    Proxies started;
    proxies = &started;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    proxies = nullptr;
    return 0;
}
