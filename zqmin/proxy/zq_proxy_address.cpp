/*
 * Stands for a host that is known by name: the IPv4 bytes start as zero and the name is printed in
 * their place, while without a name the printing falls back to the base class.
 */
#include "zqmin/proxy/zq_proxy_address.h"

#include "zqmin/file/zq_format.h"

zq_proxy_address::zq_proxy_address(const zq_str& name, int port) : zq_tcpip_address(0, port) {
    set_host_name(name.get());
}

void zq_proxy_address::print(zq_file* file) {
    if (get_host_name() == nullptr) {
        zq_tcpip_address::print(file);
        return;
    }
    zq_file_printf(file, "%s", get_host_name());
}

std::unique_ptr<zq_address> zq_proxy_address::copy() const {
    // The port 0 is only a filler; the next line copies the whole socket address over it.
    auto twin = std::make_unique<zq_proxy_address>(zq_str(get_host_name()), 0);
    twin->socket_address() = socket_address();
    return twin;
}

bool zq_proxy_address::print_host_name(zq_file* file) const {
    if (get_host_name() == nullptr)
        return zq_tcpip_address::print_host_name(file);
    zq_file_printf(file, "%s", get_host_name());
    return true;
}
