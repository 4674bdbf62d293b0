// An address that carries a host name unresolved, for the proxy to resolve.
// Its IPv4 bytes stay zero until a proxy reports an address.
#pragma once

#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/string/zq_str.h"

class zq_proxy_address : public zq_tcpip_address {
public:
    zq_proxy_address(const zq_str& name, int port);

    // The host name; without one, the IPv4 text form.
    void print(zq_file* file) override;
    // With its own copy of the name.
    std::unique_ptr<zq_address> copy() const override;
    // The host name and true; without one, the reverse lookup.
    bool print_host_name(zq_file* file) const override;
};
