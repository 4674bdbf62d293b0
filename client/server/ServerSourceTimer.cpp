#include "client/server/ServerSourceTimer.h"

#include <climits>

#include "client/server/ServerManager.h"

ServerSourceTimer::ServerSourceTimer(uint32_t ip, int port) : countdown(interval) {
    address.ip = ip;
    address.port = port;
}

void ServerSourceTimer::tick(int ms) {
    // A server that never takes a request keeps its timer due, not wrapped.
    if (ms > 0) {
        countdown = countdown > INT_MAX - ms ? INT_MAX : countdown + ms;
    }
}

bool ServerSourceTimer::due(const MD4Hash& hash) {
    if (countdown <= interval) {
        return false;
    }
    if (!serverManager.askSources(address, hash)) {
        return false;
    }
    countdown = 0;
    return true;
}
