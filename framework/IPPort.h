// An IPv4 value (the four address bytes in memory order) and a port.
#pragma once

#include <cstdint>

struct IPPort {
    uint32_t ip = 0;
    int port = 0;
};

// Whether ip and port can name another host's listening socket, so that an
// address from outside (a server list, a source answer, a callback request)
// may be stored or dialled: not in 0.0.0.0/8 ("this network"), not multicast
// (224.0.0.0/4), not the broadcast address 255.255.255.255, and a port from
// 1 to 65535. The first address byte is the lowest byte of ip.
inline bool isDialableAddress(uint32_t ip, int port) {
    const uint32_t first = ip & 0xFF;
    return first != 0 && (first & 0xF0) != 0xE0 && ip != 0xFFFFFFFFu && port > 0 && port <= 0xFFFF;
}
