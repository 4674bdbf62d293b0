// The IPv4 protocol: name lookup, connects and listeners over TCP and UDP,
// directly or through a SOCKS4, SOCKS5 or HTTP CONNECT proxy.
#pragma once

#include <netinet/in.h>

#include <memory>

#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_tcpip_address.h"

class zq_tcpip_protocol : public zq_protocol {
public:
    // settings null: direct.
    explicit zq_tcpip_protocol(const zq_proxy_settings* settings);

    // "TCP/IP"
    const char* name() const override;
    // A new, empty linux_socket_set.
    std::unique_ptr<zq_socket_set> create_socket_set() override;
    // Without a proxy, or through SOCKS4, the name is resolved here; through
    // SOCKS5 and HTTP it travels unresolved to the proxy.
    std::unique_ptr<zq_address> name_to_address(const zq_str& name, int, int) override;
    // Through a proxy only streams: a datagram connect gives null. A blocking
    // connect through a proxy includes the handshake (15000 ms at most).
    std::unique_ptr<zq_socket> connect(const zq_address& address, int type, bool blocking) override;
    void get_host_info(zq_host_info& info) override;
    // Through a proxy a target address is required (null without one).
    std::unique_ptr<zq_socket> listen(int port, int timeout_ms, int type,
                                      const zq_address* address) override;

    // Local lookup of a dotted quad or a host name (at most 255 bytes of it):
    // a new address with port 0, or null.
    static std::unique_ptr<zq_tcpip_address> resolve(const char* name);

private:
    // Time a blocking connect through a proxy may take for its handshake.
    static constexpr int kProxyHandshakeMs = 15000;

    // The proxy's address, resolved once and kept in the settings; null when
    // it cannot be resolved. Called with the mutex held.
    const zq_address* proxy_address() ZQ_REQUIRES(mutex);
};

// A new protocol with a deep copy of settings (null: a record with no proxy).
std::unique_ptr<zq_tcpip_protocol> zq_create_tcpip_protocol(const zq_proxy_settings* settings);

// The first address of the local host's name: the 16 bytes zeroed and that
// address filled in; false when the name cannot be looked up.
bool zq_local_host_address(sockaddr_in* out);
