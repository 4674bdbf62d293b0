// ServerSourceTimer: when a download may next ask one server for its
// sources, so that no server is asked for one file more than once in 20
// minutes.
#pragma once

#include <cstdint>

#include "framework/IPPort.h"

class MD4Hash;

class ServerSourceTimer {
public:
    // The time that must pass between two requests to one server.
    static constexpr int interval = 1200000;

    // A timer for the server at ip and port, due at the first opportunity.
    ServerSourceTimer(uint32_t ip, int port);

    // The owning download adds the elapsed milliseconds.
    void tick(int ms);
    // False while the interval has not passed. Otherwise asks the server
    // manager for the sources of hash: sent, the countdown starts again and
    // the answer is true; not sent, it stays due.
    bool due(const MD4Hash& hash);

    // Milliseconds since the last request; interval when made.
    int countdown;
    IPPort address;
};
