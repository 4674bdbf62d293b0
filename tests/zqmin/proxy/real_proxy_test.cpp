// The handshakes against the packaged proxy servers. Behind each proxy a
// small server on 127.0.0.1 checks the bytes that arrive through it and
// answers, so the tunnel is proven in both directions.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/zqmin/proxy/ProxyProtocol.h"
#include "tests/zqmin/proxy/RealProxies.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/proxy/zq_proxy_sock.h"

namespace {

// Accepts one connection, takes the greeting line and answers "welcome\n".
class Backend {
public:
    // The listener exists before the constructor body starts the thread, so port() is valid at
    // once and a proxy can connect before accept is reached.
    Backend() {
        runner = std::thread([this] {
            int fd = listener.acceptOne(10000);
            if (fd < 0)
                return;
            std::string line;
            // Reading byte by byte stops exactly at the newline. If the client leaves or stays
            // silent for 5 s, the partial line is kept and the loop ends.
            while (line.find('\n') == std::string::npos) {
                std::string c = loopback::readSome(fd, 1, 5000);
                if (c.empty())
                    break;
                line += c;
            }
            greeting = line;
            loopback::writeAll(fd, "welcome\n");
            // Closing straight after the answer could end the tunnel while the proxy is still
            // passing it on, so this end waits up to 2 s for the client.
            loopback::readSome(fd, 1, 2000);  // until the client closes
            close(fd);
        });
    }
    ~Backend() {
        // received() may already have joined the thread, and a second join would throw.
        if (!runner.joinable())
            return;
        // The poke is accepted and closed again, so the loop reads nothing and ends. Without it
        // the join could take the full 10 s of acceptOne. If a real client did come, the poke
        // merely sits in the backlog.
        int poke = loopback::connectTo(listener.port);  // ends a wait for a client that never came
        if (poke >= 0)
            close(poke);
        runner.join();
    }
    int port() const { return listener.port; }
    // The bytes that arrived through the proxy, once the client has closed.
    std::string received() {
        // Joining is what makes greeting readable without a lock. Call this after talk(), whose
        // close lets the thread finish.
        if (runner.joinable())
            runner.join();
        return greeting;
    }

private:
    // Written by the thread and read only after it has been joined.
    std::string greeting;
    loopback::Listener listener;
    std::thread runner;
};

// Greets the backend through socket and reads its answer.
std::string talk(zq_socket& socket, const std::string& greeting) {
    // The socket may come from a non-blocking connect. In blocking mode one write can be expected
    // to take the whole greeting.
    socket.set_blocking(true);
    EXPECT_EQ(socket.write(greeting.data(), static_cast<unsigned>(greeting.size())),
              static_cast<int>(greeting.size()));
    std::string answer;
    char buf[64];
    // 8 is the length of "welcome\n". TCP may deliver it in pieces, such as 3 and then 5 bytes, so
    // they are gathered until complete. Silence for 5 s leaves the answer short, and the caller's
    // comparison fails.
    while (answer.size() < 8 && socket.wait(ZQ_SOCK_READABLE, 5000, nullptr) != 0) {
        int n = socket.read(buf, sizeof buf);
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    // This close ends the backend's last read, so a following received() does not have to wait out
    // its time limit.
    socket.close();
    return answer;
}

// A skip has to be taken in the test's own body: GTEST_SKIP only returns
// from the function it is written in.
bool installed(const char* name) {
    return !realproxy::find(name).empty();
}

class RealProxy : public testing::Test {
protected:
    // A fixture member outlives the locals of the test body, so a server is stopped before the
    // directory with its config and log goes away.
    testsupport::TempDir dir;
};

TEST_F(RealProxy, DanteCarriesSocks4AndSocks5Connects) {
    if (!installed("danted"))
        GTEST_SKIP() << "danted is not installed";
    int port = realproxy::freePort();
    realproxy::Server dante(realproxy::dante(dir.path(), port), port, dir.file("dante.log"));
    ASSERT_TRUE(dante.ready()) << testsupport::readFile(dir.file("dante.log"));

    {
        Backend backend;
        auto p = protocolThrough(ZQ_PROXY_SOCKS4, port);
        std::unique_ptr<zq_socket> s =
            p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(talk(*s, "hello over socks4\n"), "welcome\n");
        EXPECT_EQ(backend.received(), "hello over socks4\n");
    }
    {
        Backend backend;
        auto p = protocolThrough(ZQ_PROXY_SOCKS5, port);
        // The socket loop's way: start the connect, then wait for writable.
        std::unique_ptr<zq_socket> s =
            p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, false);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 8000, nullptr), ZQ_SOCK_WRITABLE);
        EXPECT_EQ(talk(*s, "hello over socks5\n"), "welcome\n");
        EXPECT_EQ(backend.received(), "hello over socks5\n");
    }
    {
        Backend backend;
        auto p = protocolThrough(ZQ_PROXY_SOCKS5, port);
        // A name travels to the proxy, which resolves it.
        std::unique_ptr<zq_address> target = p->name_to_address(zq_str("localhost"), -1, 0);
        target->set_port(backend.port());
        std::unique_ptr<zq_socket> s = p->connect(*target, ZQ_SOCK_STREAM, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(talk(*s, "hello by name\n"), "welcome\n");
        EXPECT_EQ(backend.received(), "hello by name\n");
    }
}

TEST_F(RealProxy, DanteReportsADestinationThatRefuses) {
    if (!installed("danted"))
        GTEST_SKIP() << "danted is not installed";
    int port = realproxy::freePort();
    realproxy::Server dante(realproxy::dante(dir.path(), port), port, dir.file("dante.log"));
    ASSERT_TRUE(dante.ready());
    int closedPort = realproxy::freePort();  // nothing listens there
    auto p = protocolThrough(ZQ_PROXY_SOCKS5, port);
    EXPECT_EQ(p->connect(zq_tcpip_address(loopback::ip(), closedPort), ZQ_SOCK_STREAM, true),
              nullptr);
}

TEST_F(RealProxy, MicrosocksTakesTheRightUserAndPasswordOnly) {
    if (!installed("microsocks"))
        GTEST_SKIP() << "microsocks is not installed";
    int port = realproxy::freePort();
    realproxy::Server socks(realproxy::microsocks(port, "tarn", "s3cret"), port,
                            dir.file("microsocks.log"));
    ASSERT_TRUE(socks.ready());
    {
        Backend backend;
        auto p = protocolThrough(ZQ_PROXY_SOCKS5, port, "tarn", "s3cret");
        std::unique_ptr<zq_socket> s =
            p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(talk(*s, "hello with a login\n"), "welcome\n");
        EXPECT_EQ(backend.received(), "hello with a login\n");
    }
    {
        Backend backend;
        auto p = protocolThrough(ZQ_PROXY_SOCKS5, port, "tarn", "wrong");
        EXPECT_EQ(
            p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true),
            nullptr);
        auto none = protocolThrough(ZQ_PROXY_SOCKS5, port);
        EXPECT_EQ(
            none->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true),
            nullptr);
    }
}

TEST_F(RealProxy, TinyproxyConnectsWithAndWithoutBasicAuthorisation) {
    if (!installed("tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed";
    {
        int port = realproxy::freePort();
        realproxy::Server http(realproxy::tinyproxy(dir.path(), port, "", ""), port,
                               dir.file("tinyproxy.log"));
        ASSERT_TRUE(http.ready()) << testsupport::readFile(dir.file("tinyproxy.log"));
        Backend backend;
        auto p = protocolThrough(ZQ_PROXY_HTTP, port);
        std::unique_ptr<zq_socket> s =
            p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(talk(*s, "hello over http\n"), "welcome\n");
        EXPECT_EQ(backend.received(), "hello over http\n");
    }
    {
        int port = realproxy::freePort();
        realproxy::Server http(realproxy::tinyproxy(dir.path(), port, "tarn", "s3cret"), port,
                               dir.file("tinyproxy-auth.log"));
        ASSERT_TRUE(http.ready());
        {
            Backend backend;
            auto p = protocolThrough(ZQ_PROXY_HTTP, port, "tarn", "s3cret");
            std::unique_ptr<zq_socket> s =
                p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(talk(*s, "hello with basic\n"), "welcome\n");
            EXPECT_EQ(backend.received(), "hello with basic\n");
        }
        {
            Backend backend;
            auto p = protocolThrough(ZQ_PROXY_HTTP, port, "tarn", "wrong");
            EXPECT_EQ(
                p->connect(zq_tcpip_address(loopback::ip(), backend.port()), ZQ_SOCK_STREAM, true),
                nullptr);
        }
    }
}

}  // namespace
