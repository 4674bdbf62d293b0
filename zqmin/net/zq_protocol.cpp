/*
 * Swaps and hands out the proxy settings as deep copies under the mutex, so neither function
 * shares the guarded record.
 */
#include "zqmin/net/zq_protocol.h"

void zq_protocol::set_proxy(const zq_proxy_settings* replacement) {
    zq_lock guard(&mutex);
    settings = replacement ? std::make_unique<zq_proxy_settings>(*replacement) : nullptr;
}

std::unique_ptr<zq_proxy_settings> zq_protocol::get_proxy() {
    zq_lock guard(&mutex);
    return settings ? std::make_unique<zq_proxy_settings>(*settings) : nullptr;
}
