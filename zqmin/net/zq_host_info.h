// The local host's names and addresses (zq_tcpip_protocol::get_host_info).
#pragma once

#include <memory>
#include <vector>

#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/string/zq_str.h"

struct zq_host_info {
    zq_str name;
    std::vector<zq_str> aliases;
    std::vector<std::unique_ptr<zq_tcpip_address>> addresses;
};
