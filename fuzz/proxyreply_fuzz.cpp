// The proxy handshakes reading whatever a proxy answers: the first byte
// picks the kind (SOCKS4, SOCKS4a, SOCKS5, HTTP CONNECT), bind mode and
// whether a login is set; the rest is the proxy's reply stream, waiting in a
// socket pair whose far end is then closed. The handshake must end failed
// or connected, never read past what came or hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/proxy/zq_proxy_address.h"
#include "zqmin/proxy/zq_proxy_sock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size < 1)
        return 0;
    const int pick = data[0];
    const int kind = pick % 4;  // 0 SOCKS4, 1 SOCKS4a, 2 SOCKS5, 3 HTTP
    const int bindMode = (pick >> 2) & 1;
    const bool login = (pick >> 3) & 1;

    zq_proxy_settings settings;
    settings.type = kind <= 1 ? ZQ_PROXY_SOCKS4 : kind == 2 ? ZQ_PROXY_SOCKS5 : ZQ_PROXY_HTTP;
    settings.host = "127.0.0.1";
    settings.port = 1080;
    if (login) {
        settings.user = "user";
        settings.password = "secret";
    }
    std::unique_ptr<zq_tcpip_protocol> protocol = zq_create_tcpip_protocol(&settings);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    // The replies are small; a pair's buffer holds far more than a fuzz
    // input, so the write never blocks.
    const size_t replies = size - 1 > 65536 ? 65536 : size - 1;
    if (replies > 0 && write(pair[1], data + 1, replies) < 0) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    // The proxy closes after its answer: the handshake sees the end.
    shutdown(pair[1], SHUT_WR);

    std::unique_ptr<zq_address> target;
    if (kind == 1)
        target = std::make_unique<zq_proxy_address>(zq_str("peer.example"), 4662);
    else
        target = std::make_unique<zq_tcpip_address>(0x0100007Fu, 4662);
    const int first = kind <= 1   ? ZQ_PROXY_SOCKS4_SEND
                      : kind == 2 ? ZQ_PROXY_SOCKS5_GREETING
                                  : ZQ_PROXY_HTTP_SEND;
    {
        zq_proxy_sock sock(protocol.get(), std::make_unique<zq_tcpip_sock>(pair[0], ZQ_SOCK_STREAM),
                           first, bindMode, target.get());
        for (int round = 0; round < 8; round++) {
            sock.wait(7, 200, nullptr);
            const int state = sock.get_state();
            if (state == ZQ_PROXY_FAILED || state == ZQ_PROXY_CONNECTED)
                break;
        }
        if (bindMode && sock.get_state() != ZQ_PROXY_FAILED) {
            std::unique_ptr<zq_socket> accepted;
            std::unique_ptr<zq_address> reported;
            sock.accept_bound(accepted, reported);
        }
        sock.get_bound_address();
    }
    close(pair[1]);
    return 0;
}
