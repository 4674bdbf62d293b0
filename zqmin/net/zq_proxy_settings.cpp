/*
 * Gives the proxy record value semantics: the owned address is cloned through its virtual copy, so
 * two records never share one and each can be destroyed on its own.
 */
#include "zqmin/net/zq_proxy_settings.h"

zq_proxy_settings::zq_proxy_settings()
    : host(static_cast<const char*>(nullptr)),
      user(static_cast<const char*>(nullptr)),
      password(static_cast<const char*>(nullptr)) {}

zq_proxy_settings::zq_proxy_settings(const zq_proxy_settings& other)
    : type(other.type),
      host(other.host),
      port(other.port),
      user(other.user),
      password(other.password),
      resolved(other.resolved ? other.resolved->copy() : nullptr) {}

zq_proxy_settings& zq_proxy_settings::operator=(const zq_proxy_settings& other) {
    if (this == &other)
        return *this;
    type = other.type;
    host = other.host;
    port = other.port;
    user = other.user;
    password = other.password;
    resolved = other.resolved ? other.resolved->copy() : nullptr;
    return *this;
}

// A stored type outside 0 to 3 is left as it is but reported as none, so 7 and -1 both give 0.
int zq_proxy_settings::effective_type() const {
    return type >= ZQ_PROXY_NONE && type <= ZQ_PROXY_HTTP ? type : ZQ_PROXY_NONE;
}

std::unique_ptr<zq_proxy_settings> zq_new_proxy_settings() {
    return std::make_unique<zq_proxy_settings>();
}
