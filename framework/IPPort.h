// An IPv4 value (the four address bytes in memory order) and a port.
#pragma once

#include <cstdint>

struct IPPort {
    uint32_t ip = 0;
    int port = 0;
};
