/*
 * Exercises the protocol object that resolves names, connects and listens, first directly and then
 * with proxy settings in force. No proxy server runs here: the proxied cases either stay local or
 * must give null, and completed handshakes are left to the tests with real servers. Failure is
 * reported as a null pointer, so each test checks the pointer before using what it holds. The far
 * ends are raw loopback sockets, which keeps the class under test on one side of the connection.
 */
#include "zqmin/net/zq_tcpip_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/zqmin/net/LoopbackHelpers.h"
#include "zqmin/net/linux_socket_set.h"
#include "zqmin/net/zq_host_info.h"
#include "zqmin/net/zq_tcpip_sock.h"
#include "zqmin/proxy/zq_proxy_address.h"

namespace {

// The default endpoint is one that no test here starts. User, password and resolved address stay
// as the settings' constructor leaves them.
zq_proxy_settings proxyOfType(int type, const char* host = "127.0.0.1", int port = 1) {
    zq_proxy_settings s;
    s.type = type;
    s.host = host;
    s.port = port;
    return s;
}

// A UDP port on 127.0.0.1 that was free a moment ago.
int freeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Binding to port 0 lets the kernel choose, and getsockname then tells which port it chose.
    // TCP and UDP ports are separate spaces, so a free TCP port would prove nothing for a datagram
    // test.
    sockaddr_in a = loopback::address(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The reference cast throws std::bad_cast for another address type, which fails the test. The
// pointer must already be known to be non-null.
const zq_tcpip_address& ipv4(const std::unique_ptr<zq_address>& a) {
    return dynamic_cast<const zq_tcpip_address&>(*a);
}

TEST(TcpipProtocol, IsNamedAndMakesLinuxSocketSets) {
    auto p = zq_create_tcpip_protocol(nullptr);
    EXPECT_STREQ(p->name(), "TCP/IP");
    std::unique_ptr<zq_socket_set> set = p->create_socket_set();
    EXPECT_NE(dynamic_cast<linux_socket_set*>(set.get()), nullptr);
    std::unique_ptr<zq_proxy_settings> s = p->get_proxy();
    // Creating the protocol with null still gives a settings object, of type ZQ_PROXY_NONE. Only
    // set_proxy(nullptr) makes get_proxy answer null.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, ZQ_PROXY_NONE);
    EXPECT_TRUE(s->host.is_unset());
}

TEST(TcpipProtocol, NameToAddressResolvesLocallyWithoutAProxyOrThroughSocks4) {
    // The SOCKS4 request has room for an IP only, so the name must be resolved on this side, just
    // as for a direct connection.
    for (int type : {int{ZQ_PROXY_NONE}, int{ZQ_PROXY_SOCKS4}, 7 /* unknown: direct */}) {
        zq_proxy_settings s = proxyOfType(type);
        zq_tcpip_protocol p(&s);
        std::unique_ptr<zq_address> a = p.name_to_address(zq_str("10.0.0.1"), -1, 0);
        ASSERT_NE(a, nullptr) << type;
        // The bytes 0a 00 00 01 in memory, read by a little-endian host.
        EXPECT_EQ(ipv4(a).get_ip(), 0x0100000Au);
        EXPECT_EQ(a->get_port(), 0);
        EXPECT_EQ(ipv4(a).get_host_name(), nullptr);
        std::unique_ptr<zq_address> local = p.name_to_address(zq_str("localhost"), -1, 0);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(ipv4(local).get_ip(), loopback::ip());
        EXPECT_EQ(p.name_to_address(zq_str(""), -1, 0), nullptr);
    }
}

TEST(TcpipProtocol, NameToAddressLeavesNamesToSocks5AndHttpProxies) {
    for (int type : {int{ZQ_PROXY_SOCKS5}, int{ZQ_PROXY_HTTP}}) {
        zq_proxy_settings s = proxyOfType(type);
        zq_tcpip_protocol p(&s);
        std::unique_ptr<zq_address> a = p.name_to_address(zq_str("far.example"), -1, 0);
        // The name stays unresolved: the IP is 0 and the port is 0 until the caller sets one,
        // which it must do before connecting.
        auto* named = dynamic_cast<zq_proxy_address*>(a.get());
        ASSERT_NE(named, nullptr);
        EXPECT_STREQ(named->get_host_name(), "far.example");
        EXPECT_EQ(named->get_ip(), 0u);
        EXPECT_EQ(named->get_port(), 0);
    }
}

TEST(TcpipProtocol, SetProxyKeepsADeepCopy) {
    auto p = zq_create_tcpip_protocol(nullptr);
    zq_proxy_settings s = proxyOfType(ZQ_PROXY_SOCKS5, "proxy.example", 1080);
    s.user = "u";
    s.resolved = std::make_unique<zq_tcpip_address>(loopback::ip(), 1080);
    p->set_proxy(&s);
    // Both the string and the address behind the pointer are changed after set_proxy. Had the
    // protocol shared the resolved object, its port would now read 1 instead of 1080.
    s.host = "changed";
    s.resolved->set_port(1);
    std::unique_ptr<zq_proxy_settings> copy = p->get_proxy();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->host.get(), "proxy.example");
    EXPECT_STREQ(copy->user.get(), "u");
    EXPECT_TRUE(copy->password.is_unset());
    ASSERT_NE(copy->resolved, nullptr);
    EXPECT_EQ(copy->resolved->get_port(), 1080);
    p->set_proxy(nullptr);
    EXPECT_EQ(p->get_proxy(), nullptr);
}

TEST(TcpipProtocol, BlockingConnectReachesAListener) {
    loopback::Listener listener;
    auto p = zq_create_tcpip_protocol(nullptr);
    std::unique_ptr<zq_socket> s =
        p->connect(zq_tcpip_address(loopback::ip(), listener.port), ZQ_SOCK_STREAM, true);
    ASSERT_NE(s, nullptr);
    // The kernel completes the handshake into the listen backlog, so the blocking connect can
    // return before anyone accepts.
    int peer = listener.acceptOne();
    EXPECT_EQ(s->write("hi", 2), 2);
    EXPECT_EQ(loopback::readSome(peer, 2), "hi");
    close(peer);

    // The listener lives only inside the block. Its port is kept and must refuse the connect that
    // follows.
    int gone;
    {
        loopback::Listener closed;
        gone = closed.port;
    }
    EXPECT_EQ(p->connect(zq_tcpip_address(loopback::ip(), gone), ZQ_SOCK_STREAM, true), nullptr);
}

TEST(TcpipProtocol, NonBlockingConnectReturnsAtOnceEvenWhenNothingAnswers) {
    loopback::FullBacklog full;
    auto p = zq_create_tcpip_protocol(nullptr);
    std::unique_ptr<zq_socket> s =
        p->connect(zq_tcpip_address(loopback::ip(), full.listener.port), ZQ_SOCK_STREAM, false);
    ASSERT_NE(s, nullptr);
    // The handshake cannot finish while the backlog is full, so the socket is neither writable nor
    // failed and the wait runs out with 0.
    EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 100, nullptr), 0);

    loopback::Listener listener;
    std::unique_ptr<zq_socket> ok =
        p->connect(zq_tcpip_address(loopback::ip(), listener.port), ZQ_SOCK_STREAM, false);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 2000, nullptr), ZQ_SOCK_WRITABLE);
}

TEST(TcpipProtocol, DatagramConnectSendsToTheAddress) {
    auto p = zq_create_tcpip_protocol(nullptr);
    int port = freeUdpPort();
    // The receiver must be bound before anything is sent, since UDP keeps nothing for a port
    // without a socket.
    std::unique_ptr<zq_socket> door = p->listen(port, 0, ZQ_SOCK_DATAGRAM, nullptr);
    ASSERT_NE(door, nullptr);
    std::unique_ptr<zq_socket> s =
        p->connect(zq_tcpip_address(loopback::ip(), port), ZQ_SOCK_DATAGRAM, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("dgram", 5), 5);
    // A datagram connect involves no handshake, so only the arrival proves the address was right.
    // The wait also keeps read_from from blocking for good.
    ASSERT_NE(door->wait(ZQ_SOCK_READABLE, 2000, nullptr), 0);
    char buf[16];
    EXPECT_EQ(door->read_from(buf, sizeof buf, nullptr), 5);
}

TEST(TcpipProtocol, ListenAcceptsAndAPortInUseGivesNull) {
    auto p = zq_create_tcpip_protocol(nullptr);
    int port = testsupport::freeLoopbackPort();
    std::unique_ptr<zq_socket> door = p->listen(port, 0, ZQ_SOCK_STREAM, nullptr);
    ASSERT_NE(door, nullptr);
    // door still holds the port at this point, which is what makes the second listen fail.
    EXPECT_EQ(p->listen(port, 0, ZQ_SOCK_STREAM, nullptr), nullptr);

    int client = loopback::connectTo(port);
    ASSERT_GE(client, 0);
    std::unique_ptr<zq_socket> accepted;
    EXPECT_TRUE(door->accept(accepted));
    close(client);
}

TEST(TcpipProtocol, ThroughAProxyDatagramsAndAddresslessListensGiveNull) {
    for (int type : {int{ZQ_PROXY_SOCKS4}, int{ZQ_PROXY_SOCKS5}, int{ZQ_PROXY_HTTP}}) {
        zq_proxy_settings s = proxyOfType(type);
        zq_tcpip_protocol p(&s);
        zq_tcpip_address target(loopback::ip(), 9);
        EXPECT_EQ(p.connect(target, ZQ_SOCK_DATAGRAM, false), nullptr) << type;
        EXPECT_EQ(p.listen(0, 100, ZQ_SOCK_STREAM, nullptr), nullptr) << type;
        // This call does pass an address, so it is the datagram type that gives null here, not a
        // missing target.
        EXPECT_EQ(p.listen(0, 100, ZQ_SOCK_DATAGRAM, &target), nullptr) << type;
    }
}

TEST(TcpipProtocol, AnUnknownProxyTypeConnectsDirectly) {
    loopback::Listener listener;
    // The settings still name a host and port. The connection reaching the listener shows that
    // they are ignored for this type.
    zq_proxy_settings s = proxyOfType(9);
    zq_tcpip_protocol p(&s);
    std::unique_ptr<zq_socket> c =
        p.connect(zq_tcpip_address(loopback::ip(), listener.port), ZQ_SOCK_STREAM, true);
    ASSERT_NE(c, nullptr);
    int peer = listener.acceptOne();
    EXPECT_EQ(c->write("direct", 6), 6);
    EXPECT_EQ(loopback::readSome(peer, 6), "direct");
    close(peer);
}

TEST(TcpipProtocol, AProxyWhoseNameCannotBeResolvedGivesNull) {
    zq_proxy_settings s = proxyOfType(ZQ_PROXY_SOCKS5, "");
    zq_tcpip_protocol p(&s);
    // The failure shows at once as null, even though a non-blocking connect could otherwise hand
    // back a socket still in progress.
    EXPECT_EQ(p.connect(zq_tcpip_address(loopback::ip(), 9), ZQ_SOCK_STREAM, false), nullptr);
}

TEST(TcpipProtocol, LocalHostInfoAgreesWithTheLocalHostAddress) {
    auto p = zq_create_tcpip_protocol(nullptr);
    zq_host_info info;
    p->get_host_info(info);
    sockaddr_in local;
    bool known = zq_local_host_address(&local);
    // Resolving the host name depends on the machine, so an empty list skips the test. The check
    // must come before addresses[0] is touched.
    if (info.addresses.empty())
        GTEST_SKIP() << "the local host name does not resolve here";
    EXPECT_FALSE(info.name.is_unset());
    EXPECT_EQ(info.addresses[0]->get_port(), 0);
    ASSERT_TRUE(known);
    EXPECT_EQ(local.sin_addr.s_addr, info.addresses[0]->get_ip());
}

}  // namespace
