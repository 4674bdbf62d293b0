// The proxy handshakes against a scripted proxy: the exact request bytes,
// the replies that connect, and every way a handshake fails.
#include "zqmin/proxy/zq_proxy_sock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zqmin/proxy/ProxyProtocol.h"
#include "tests/zqmin/proxy/ScriptedProxy.h"
#include "zqmin/net/zq_progress.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/proxy/zq_proxy_address.h"

namespace {

using testsupport::bytes;
using testsupport::hex;
using S = ScriptedProxy;

uint32_t ipOf(int a, int b, int c, int d) {
    unsigned char v[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                          static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t ip;
    std::memcpy(&ip, v, 4);
    return ip;
}

// A proxy socket after a non-blocking connect through the protocol, as the
// connect task makes it.
std::unique_ptr<zq_proxy_sock> startThrough(zq_tcpip_protocol& p, const zq_address& target) {
    std::unique_ptr<zq_socket> s = p.connect(target, ZQ_SOCK_STREAM, false);
    auto* proxy = dynamic_cast<zq_proxy_sock*>(s.get());
    // An ASSERT macro returns without a value and cannot be used here, so the null check below
    // ends the function and the callers assert on the result.
    EXPECT_NE(proxy, nullptr);
    if (proxy == nullptr)
        return nullptr;
    // Ownership moves only after the cast has succeeded; released earlier, a socket of another
    // type would leak on the early return.
    s.release();
    return std::unique_ptr<zq_proxy_sock>(proxy);
}

const std::string kSocks4Granted = bytes({0, 90, 0, 0, 0, 0, 0, 0});
const std::string kSocks5Granted = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

// The nine bytes are version 4, command 1 for connect, two port bytes, four address bytes and the
// zero ending an empty user id. Port 4661 is 18 * 256 + 53, sent high byte first as 0x12 0x35.
TEST(ProxySock, Socks4ConnectsToAnAddressWithTheNineByteRequest) {
    S proxy({S::expect(9), S::send(kSocks4Granted), S::expect(4)});
    auto p = protocolThrough(ZQ_PROXY_SOCKS4, proxy.port());
    std::unique_ptr<zq_socket> s =
        p->connect(zq_tcpip_address(ipOf(10, 1, 2, 3), 4661), ZQ_SOCK_STREAM, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("ping", 4), 4);
    // The last script step waits for "ping", so the script must have ended before the bytes are
    // compared; otherwise the payload could still be on its way.
    ASSERT_TRUE(proxy.finished());
    EXPECT_EQ(hex(proxy.received()), hex(bytes({4, 1, 0x12, 0x35, 10, 1, 2, 3, 0}) + "ping"));
}

TEST(ProxySock, Socks4aSendsTheHostNameForTheProxyToResolve) {
    S proxy({S::expect(13), S::send(kSocks4Granted)});
    auto p = protocolThrough(ZQ_PROXY_SOCKS4, proxy.port());
    auto s = startThrough(*p, zq_proxy_address(zq_str("srv"), 80));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 5000, nullptr), ZQ_SOCK_WRITABLE);
    EXPECT_EQ(s->get_state(), ZQ_PROXY_CONNECTED);
    EXPECT_EQ(hex(proxy.received()),
              hex(bytes({4, 1, 0, 0x50, 0, 0, 0, 1, 0, 0x73, 0x72, 0x76, 0})));
}

// The greeting offers two methods, none (0) and user name with password (2), although no login is
// set. The request uses address type 3, a length byte and the name, so 4 + 1 + 3 + 2 = 10 bytes,
// and the proxy resolves "srv".
TEST(ProxySock, Socks5WithoutAuthenticationExchangesTheExactBytes) {
    S proxy({S::expect(4), S::send(bytes({5, 0})), S::expect(10), S::send(kSocks5Granted)});
    auto p = protocolThrough(ZQ_PROXY_SOCKS5, proxy.port());
    std::unique_ptr<zq_address> target = p->name_to_address(zq_str("srv"), -1, 0);
    target->set_port(80);
    std::unique_ptr<zq_socket> s = p->connect(*target, ZQ_SOCK_STREAM, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(hex(proxy.received()),
              hex(bytes({5, 2, 0, 2, 5, 1, 0, 3, 3, 0x73, 0x72, 0x76, 0, 0x50})));
}

// Choosing method 2 puts a login message between greeting and request: version 1, then both texts
// behind a length byte each, 13 bytes here. The answer 1, 0 means accepted.
TEST(ProxySock, Socks5SendsUserAndPasswordWhenTheProxyAsks) {
    S proxy({S::expect(4), S::send(bytes({5, 2})), S::expect(1 + 1 + 4 + 1 + 6),
             S::send(bytes({1, 0})), S::expect(10), S::send(kSocks5Granted)});
    auto p = protocolThrough(ZQ_PROXY_SOCKS5, proxy.port(), "user", "secret");
    std::unique_ptr<zq_socket> s =
        p->connect(zq_tcpip_address(ipOf(10, 0, 0, 7), 4661), ZQ_SOCK_STREAM, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(hex(proxy.received()), hex(bytes({5, 2, 0, 2}) + bytes({1, 4}) + "user" + bytes({6}) +
                                         "secret" + bytes({5, 1, 0, 1, 10, 0, 0, 7, 0x12, 0x35})));
}

// The proxy login is a secret: no trace of the handshakes (the base
// library's debug output goes to standard output) may carry it, in any form.
TEST(ProxySock, CredentialsNeverReachTheTrace) {
    // Capturing starts before the first connection and ends after the second, so one text covers
    // both the SOCKS5 login and the HTTP request.
    testing::internal::CaptureStdout();
    {
        S proxy({S::expect(4), S::send(bytes({5, 2})), S::expect(1 + 1 + 4 + 1 + 8),
                 S::send(bytes({1, 0})), S::expect(10), S::send(kSocks5Granted)});
        auto p = protocolThrough(ZQ_PROXY_SOCKS5, proxy.port(), "user", "s3cr3t!!");
        EXPECT_NE(p->connect(zq_tcpip_address(ipOf(10, 0, 0, 7), 4661), ZQ_SOCK_STREAM, true),
                  nullptr);
    }
    {
        S proxy({S::expectHeader(), S::send("HTTP/1.0 200 Connection established\r\n\r\n")});
        auto p = protocolThrough(ZQ_PROXY_HTTP, proxy.port(), "user", "s3cr3t!!");
        EXPECT_NE(p->connect(zq_tcpip_address(ipOf(10, 0, 0, 7), 4661), ZQ_SOCK_STREAM, true),
                  nullptr);
    }
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace.find("s3cr3t"), std::string::npos) << trace;
    // "user:s3cr3t!!" in Base64, as the HTTP request carries it.
    EXPECT_EQ(trace.find("dXNlcjpzM2NyM3QhIQ"), std::string::npos) << trace;
}

// TCP keeps no message borders, so a handshake must collect a reply until it is complete. The cuts
// fall after the version byte of the method reply, just before the address type that decides the
// SOCKS5 reply's length, after five of the eight SOCKS4 bytes, and inside the HTTP status line.
TEST(ProxySock, RepliesInTwoSegmentsStillConnect) {
    {
        S proxy({S::expect(4), S::send(bytes({5})), S::pause(50), S::send(bytes({0})),
                 S::expect(10), S::send(kSocks5Granted.substr(0, 3)), S::pause(50),
                 S::send(kSocks5Granted.substr(3))});
        auto p = protocolThrough(ZQ_PROXY_SOCKS5, proxy.port());
        EXPECT_NE(p->connect(zq_tcpip_address(ipOf(10, 0, 0, 1), 1), ZQ_SOCK_STREAM, true),
                  nullptr);
    }
    {
        S proxy({S::expect(9), S::send(kSocks4Granted.substr(0, 5)), S::pause(50),
                 S::send(kSocks4Granted.substr(5))});
        auto p = protocolThrough(ZQ_PROXY_SOCKS4, proxy.port());
        EXPECT_NE(p->connect(zq_tcpip_address(ipOf(10, 0, 0, 1), 1), ZQ_SOCK_STREAM, true),
                  nullptr);
    }
    {
        S proxy({S::expectHeader(), S::send("HTTP/1.0 200 Conn"), S::pause(50),
                 S::send("ection established\r\n\r\n")});
        auto p = protocolThrough(ZQ_PROXY_HTTP, proxy.port());
        EXPECT_NE(p->connect(zq_tcpip_address(ipOf(10, 0, 0, 1), 1), ZQ_SOCK_STREAM, true),
                  nullptr);
    }
}

TEST(ProxySock, RefusalsAndMalformedRepliesFail) {
    struct Case {
        const char* why;
        int type;
        std::vector<S::Step> script;
        const char* user;
        const char* password;
    };
    // Some rows look like success at first: the replies with a host name (type 3) or IPv6 address
    // (type 4) carry code 0, and the overlong HTTP header starts with status 200, yet they must
    // fail. Where the proxy demands a login and the user is empty or the password unset, the
    // script ends at the demand, since no login message is due.
    std::vector<Case> cases = {
        {"SOCKS4 refused",
         ZQ_PROXY_SOCKS4,
         {S::expect(9), S::send(bytes({0, 91, 0, 0, 0, 0, 0, 0}))},
         nullptr,
         nullptr},
        {"SOCKS4 bad version",
         ZQ_PROXY_SOCKS4,
         {S::expect(9), S::send(bytes({5, 90, 0, 0, 0, 0, 0, 0}))},
         nullptr,
         nullptr},
        {"SOCKS4 short reply",
         ZQ_PROXY_SOCKS4,
         {S::expect(9), S::send(bytes({0, 90, 0})), S::close()},
         nullptr,
         nullptr},
        {"SOCKS5 no acceptable method",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 0xFF}))},
         nullptr,
         nullptr},
        {"SOCKS5 wrong version",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({4, 0}))},
         nullptr,
         nullptr},
        {"SOCKS5 refused",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 0})), S::expect(10),
          S::send(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}))},
         nullptr,
         nullptr},
        {"SOCKS5 reply with a host name",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 0})), S::expect(10),
          S::send(bytes({5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80}))},
         nullptr,
         nullptr},
        {"SOCKS5 reply with IPv6",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 0})), S::expect(10),
          S::send(bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}))},
         nullptr,
         nullptr},
        {"SOCKS5 wrong credentials",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 2})), S::expect(9), S::send(bytes({1, 1}))},
         "user",
         "bad"},
        {"SOCKS5 asks for a password none is set",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 2}))},
         "user",
         nullptr},
        {"SOCKS5 asks for a password with an empty user",
         ZQ_PROXY_SOCKS5,
         {S::expect(4), S::send(bytes({5, 2}))},
         "",
         "secret"},
        {"HTTP 407",
         ZQ_PROXY_HTTP,
         {S::expectHeader(), S::send("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")},
         nullptr,
         nullptr},
        {"HTTP header of 1100 bytes",
         ZQ_PROXY_HTTP,
         {S::expectHeader(),
          S::send("HTTP/1.0 200 OK\r\nX-Pad: " + std::string(1100, 'p') + "\r\n\r\n")},
         nullptr,
         nullptr},
        {"HTTP closed before the header ended",
         ZQ_PROXY_HTTP,
         {S::expectHeader(), S::send("HTTP/1.0 200 OK\r\n"), S::close()},
         nullptr,
         nullptr},
        {"HTTP without a status",
         ZQ_PROXY_HTTP,
         {S::expectHeader(), S::send("garbage\r\n\r\n")},
         nullptr,
         nullptr},
    };
    for (Case& c : cases) {
        S proxy(c.script);
        auto p = protocolThrough(c.type, proxy.port(), c.user, c.password);
        // A numeric target fixes the request at nine bytes for SOCKS4 and ten for SOCKS5, the
        // sizes the scripts wait for. The socket exists even when the handshake is bound to fail;
        // the failure shows in wait().
        auto s = startThrough(*p, zq_tcpip_address(ipOf(10, 0, 0, 1), 4661));
        ASSERT_NE(s, nullptr) << c.why;
        EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 3000, nullptr), ZQ_SOCK_ERROR) << c.why;
        EXPECT_EQ(s->get_state(), ZQ_PROXY_FAILED) << c.why;
        // A failed socket answers only the error flag, and moves no data.
        EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE, 100, nullptr), 0) << c.why;
        EXPECT_EQ(s->wait(ZQ_SOCK_ERROR, 100, nullptr), ZQ_SOCK_ERROR) << c.why;
        char buf[4];
        EXPECT_EQ(s->read(buf, sizeof buf), 0) << c.why;
        EXPECT_EQ(s->write("x", 1), 0) << c.why;
    }
}

TEST(ProxySock, AProxyThatIsNotThereFails) {
    int gone;
    {
        // Opened only to obtain a port number. The listener is gone at the end of the block, so
        // nothing listens there when the connecting starts.
        loopback::Listener closed;
        gone = closed.port;
    }
    for (int type : {int{ZQ_PROXY_SOCKS4}, int{ZQ_PROXY_SOCKS5}, int{ZQ_PROXY_HTTP}}) {
        auto p = protocolThrough(type, gone);
        auto s = startThrough(*p, zq_tcpip_address(ipOf(10, 0, 0, 1), 1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 3000, nullptr), ZQ_SOCK_ERROR) << type;
        // A blocking connect reports the same failure by returning null, while the non-blocking
        // one returned a socket that later answered ZQ_SOCK_ERROR.
        EXPECT_EQ(p->connect(zq_tcpip_address(ipOf(10, 0, 0, 1), 1), ZQ_SOCK_STREAM, true),
                  nullptr);
    }
}

// With an empty script the greeting is never answered. Running out of time is final: wait()
// returns 0 and also leaves the socket in ZQ_PROXY_FAILED, so a caller cannot simply wait again.
TEST(ProxySock, ASilentProxyFailsWhenTheTimeIsUp) {
    S proxy({});
    auto p = protocolThrough(ZQ_PROXY_SOCKS5, proxy.port());
    auto s = startThrough(*p, zq_tcpip_address(ipOf(10, 0, 0, 1), 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE, 300, nullptr), 0);
    EXPECT_EQ(s->get_state(), ZQ_PROXY_FAILED);
    EXPECT_EQ(hex(proxy.received()), hex(bytes({5, 2, 0, 2})));
}

TEST(ProxySock, TheHttpRequestNamesTheTargetAndCarriesBasicAuthorisation) {
    // Header and "DATA" go out as one text and may arrive in one segment. The handshake must stop
    // exactly behind the blank line, or the read at the end would miss tunnel bytes.
    S proxy({S::expectHeader(), S::send("HTTP/1.0 200 Connection established\r\n\r\nDATA")});
    auto p = protocolThrough(ZQ_PROXY_HTTP, proxy.port(), "user", "pass");
    std::unique_ptr<zq_address> target = p->name_to_address(zq_str("srv"), -1, 0);
    target->set_port(443);
    std::unique_ptr<zq_socket> s = p->connect(*target, ZQ_SOCK_STREAM, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(proxy.received(),
              "CONNECT srv:443 HTTP/1.0\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
              "Host: srv\r\n"
              "Content-Length: 0\r\n"
              "Proxy-Connection: Keep-Alive\r\n"
              "Pragma: no-cache\r\n"
              "Proxy-authorization: Basic dXNlcjpwYXNz\r\n"
              "\r\n");
    // The bytes behind the reply header belong to the tunnel.
    char buf[8];
    ASSERT_NE(s->wait(ZQ_SOCK_READABLE, 2000, nullptr), 0);
    EXPECT_EQ(s->read(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "DATA");
}

TEST(ProxySock, AnEmptyUserNameSendsNoAuthorisationAndAnAddressPrintsDotted) {
    // Bare newlines, without carriage returns, must also be recognised as the end of the header.
    S proxy({S::expectHeader(), S::send("HTTP/1.1 200 OK\n\n")});
    auto p = protocolThrough(ZQ_PROXY_HTTP, proxy.port(), "", "pass");
    std::unique_ptr<zq_socket> s =
        p->connect(zq_tcpip_address(ipOf(10, 2, 3, 4), 4661), ZQ_SOCK_STREAM, true);
    ASSERT_NE(s, nullptr);
    std::string request = proxy.received();
    // Searching backwards from position 0 can match only at the very start of the request. A
    // numeric target leaves the Host header empty, and a password without a user name adds no
    // authorisation line.
    EXPECT_EQ(request.rfind("CONNECT 10.2.3.4:4661 HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: \r\n"), std::string::npos);
    EXPECT_EQ(request.find("Proxy-authorization"), std::string::npos);
}

TEST(ProxySock, TargetNamesOutsideHostNameSyntaxFailBeforeAnythingIsSent) {
    // One character more than the 253 a DNS name can have in text form. The other name holds a
    // line break, which would start a header line of its own in the HTTP request.
    const std::string tooLong(254, 'a');
    for (int type : {int{ZQ_PROXY_SOCKS4}, int{ZQ_PROXY_SOCKS5}, int{ZQ_PROXY_HTTP}}) {
        for (const std::string& name : {std::string("srv\r\nX-Injected: 1"), tooLong}) {
            std::vector<S::Step> script;
            // SOCKS5 comes to the target name only after its greeting is answered, so those four
            // bytes are allowed. The other two types carry the name in their first message and may
            // send nothing.
            if (type == ZQ_PROXY_SOCKS5)
                script = {S::expect(4), S::send(bytes({5, 0}))};
            S proxy(script);
            auto p = protocolThrough(type, proxy.port());
            auto s = startThrough(*p, zq_proxy_address(zq_str(name.c_str()), 80));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR, 2000, nullptr), ZQ_SOCK_ERROR);
            // Gives bytes sent by mistake 50 ms to reach the proxy; without it the check could
            // pass only because they had not arrived yet.
            usleep(50000);
            std::string sent = proxy.received();
            if (type == ZQ_PROXY_SOCKS5) {
                EXPECT_EQ(hex(sent), hex(bytes({5, 2, 0, 2})));
            } else {
                EXPECT_EQ(sent, "") << type;
            }
        }
    }
}

struct RecordingProgress : zq_progress {
    std::vector<std::string> statuses;
    bool progress(float) override { return true; }
    void status(const zq_str& text) override { statuses.emplace_back(text.get()); }
};

TEST(ProxySock, ProgressHearsEachStepAndCanStopTheWait) {
    S proxy({S::expect(9), S::send(kSocks4Granted)});
    auto p = protocolThrough(ZQ_PROXY_SOCKS4, proxy.port());
    auto s = startThrough(*p, zq_tcpip_address(ipOf(10, 1, 2, 3), 4661));
    ASSERT_NE(s, nullptr);
    RecordingProgress progress;
    EXPECT_EQ(s->wait(ZQ_SOCK_WRITABLE, 3000, &progress), ZQ_SOCK_WRITABLE);
    EXPECT_EQ(progress.statuses,
              (std::vector<std::string>{"Connecting to 10.1.2.3", "SOCKS proxy connection"}));

    // Returning false from progress() asks the wait to stop. It must then return 0 without using
    // up its limit of 60000 and, as after a timeout, leave the socket failed.
    struct Stop : zq_progress {
        bool progress(float) override { return false; }
        void status(const zq_str&) override {}
    } stop;
    S silent({});
    auto q = protocolThrough(ZQ_PROXY_SOCKS5, silent.port());
    auto t = startThrough(*q, zq_tcpip_address(ipOf(10, 1, 2, 3), 1));
    EXPECT_EQ(t->wait(ZQ_SOCK_WRITABLE, 60000, &stop), 0);
    EXPECT_EQ(t->get_state(), ZQ_PROXY_FAILED);
}

// The proxy answers a bind twice: first with the address it listens on, here port 0x15B3 = 5555,
// then again when the peer has connected. The door from listen() reports the first, and
// accept_bound() completes on the second.
TEST(ProxySock, Socks5BindHandsOverTheConnectionTheProxyAccepted) {
    const std::string first = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x15, 0xB3});  // 127.0.0.1:5555
    const std::string second = bytes({5, 0, 0, 1, 10, 9, 8, 7, 0x04, 0xD2});  // the peer
    S proxy({S::expect(4), S::send(bytes({5, 0})), S::expect(10), S::send(first), S::pause(50),
             S::send(second), S::send("from peer")});
    auto p = protocolThrough(ZQ_PROXY_SOCKS5, proxy.port());
    zq_tcpip_address peer(ipOf(10, 9, 8, 7), 0);
    std::unique_ptr<zq_socket> door = p->listen(0, 3000, ZQ_SOCK_STREAM, &peer);
    auto* bound = dynamic_cast<zq_proxy_sock*>(door.get());
    ASSERT_NE(bound, nullptr);
    std::unique_ptr<zq_address> reported = bound->get_bound_address();
    EXPECT_EQ(reported->get_port(), 5555);
    std::unique_ptr<zq_socket> arrived;
    std::unique_ptr<zq_address> where;
    ASSERT_TRUE(bound->accept_bound(arrived, where));
    // This is the bound port, not the 1234 (0x04D2) of the second reply. The door has now given
    // its connection away and stands at ZQ_PROXY_FAILED although the accept succeeded, so data
    // moves through arrived.
    EXPECT_EQ(where->get_port(), 5555);
    EXPECT_EQ(bound->get_state(), ZQ_PROXY_FAILED);
    char buf[16];
    ASSERT_NE(arrived->wait(ZQ_SOCK_READABLE, 2000, nullptr), 0);
    // The nine bytes of "from peer" follow the second reply directly and may share its segment, so
    // reading the reply must not consume them.
    EXPECT_EQ(arrived->read(buf, sizeof buf), 9);
    EXPECT_EQ(hex(proxy.received()), hex(bytes({5, 2, 0, 2, 5, 2, 0, 1, 10, 9, 8, 7, 0, 0})));
}

TEST(ProxySock, Socks4BindAsksForPortZeroAndFailsWhenTheSecondReplyRefuses) {
    // Both replies are sent without a pause and may arrive together as sixteen bytes. The first
    // eight must open the door and the refusal, code 91, must still be there for accept_bound().
    S proxy({S::expect(9), S::send(kSocks4Granted), S::send(bytes({0, 91, 0, 0, 0, 0, 0, 0}))});
    auto p = protocolThrough(ZQ_PROXY_SOCKS4, proxy.port());
    zq_tcpip_address peer(ipOf(10, 9, 8, 7), 0);
    std::unique_ptr<zq_socket> door = p->listen(0, 3000, ZQ_SOCK_STREAM, &peer);
    auto* bound = dynamic_cast<zq_proxy_sock*>(door.get());
    ASSERT_NE(bound, nullptr);
    std::unique_ptr<zq_socket> arrived;
    std::unique_ptr<zq_address> where;
    EXPECT_FALSE(bound->accept_bound(arrived, where));
    EXPECT_EQ(arrived, nullptr);
    EXPECT_EQ(hex(proxy.received()), hex(bytes({4, 2, 0, 0, 10, 9, 8, 7, 0})));
}

TEST(ProxySock, ClosingFromAnotherThreadEndsAHandshakeWait) {
    // The delay before close() grows from 5 ms to 5000 + 9 * 2000 microseconds, 23 ms, so the
    // close meets the waiting thread at different moments.
    for (int round = 0; round < 10; ++round) {
        S silent({});
        auto p = protocolThrough(ZQ_PROXY_HTTP, silent.port());
        auto s = startThrough(*p, zq_tcpip_address(ipOf(10, 1, 2, 3), 1));
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = s->wait(ZQ_SOCK_WRITABLE, 0, nullptr); });
        usleep(static_cast<useconds_t>(5000 + round * 2000));
        s->close();
        // The waiter uses s and result by reference, so it must be joined before the round ends
        // and destroys them.
        waiter.join();
        EXPECT_EQ(result, 0);
    }
}

}  // namespace
