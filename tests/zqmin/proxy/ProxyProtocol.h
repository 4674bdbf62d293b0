// The protocol object a test dials through: a proxy of the given kind on
// 127.0.0.1 at port, with an optional login.
#pragma once

#include <memory>

#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/net/zq_tcpip_protocol.h"

inline std::unique_ptr<zq_tcpip_protocol> protocolThrough(int type, int port,
                                                          const char* user = nullptr,
                                                          const char* password = nullptr) {
    zq_proxy_settings s;
    s.type = type;
    s.host = "127.0.0.1";
    s.port = port;
    s.user = user;
    s.password = password;
    return zq_create_tcpip_protocol(&s);
}
