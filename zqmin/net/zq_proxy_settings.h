// The proxy settings record: which proxy every outgoing connection goes
// through. The protocol owns its own deep copy.
#pragma once

#include <memory>

#include "zqmin/net/zq_address.h"
#include "zqmin/string/zq_str.h"

// Proxy types.
enum {
    ZQ_PROXY_NONE = 0,
    ZQ_PROXY_SOCKS4 = 1,
    ZQ_PROXY_SOCKS5 = 2,
    ZQ_PROXY_HTTP = 3,
};

struct zq_proxy_settings {
    // All zero and unset: no proxy.
    zq_proxy_settings();
    // Deep copies: strings duplicated, the resolved address copied.
    zq_proxy_settings(const zq_proxy_settings& other);
    zq_proxy_settings& operator=(const zq_proxy_settings& other);
    ~zq_proxy_settings() = default;

    // ZQ_PROXY_*; any other value is treated as none.
    int type = ZQ_PROXY_NONE;
    zq_str host;
    int port = 0;
    // Unset or empty: no authentication.
    zq_str user;
    zq_str password;
    // The proxy's address, resolved at the first connect or listen through it.
    std::unique_ptr<zq_address> resolved;

    // type, or none when it is not a known proxy type.
    int effective_type() const;
};

// A record with no proxy.
std::unique_ptr<zq_proxy_settings> zq_new_proxy_settings();
