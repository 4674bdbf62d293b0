// CallbackGate: decides which callback requests from an index server are
// dialled. A server names an address and port for this client to connect
// to; a hostile or broken server could name any address, or the same one
// many times a second. Each client ID is dialled at most once a minute, and
// addresses that name no single host on the network are never dialled.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/containers/LL.h"
#include "zqmin/threads/zq_lock.h"

class CallbackGate {
public:
    // A client ID is dialled again only this long after its last dial.
    static constexpr int redialMs = 60000;
    // At most this many IDs are remembered at once; while that many were
    // dialled within the last minute, further requests are dropped.
    static constexpr int maxRemembered = 1024;

    using Clock = int64_t (*)();

    CallbackGate() = default;
    ~CallbackGate();
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    // Whether ip (address bytes in memory order) and port may be dialled now;
    // a yes is remembered against the ID.
    bool admit(uint32_t ip, int port);

    // Milliseconds since the program started; tests put a clock of their own.
    void setClock(Clock replacement) { clock = replacement; }
    // Forgets every ID (tests).
    void clear();

private:
    struct Entry {
        uint32_t ip;
        int64_t dialledAt;
    };
    int64_t now() const;

    // Guards the dialled list. A leaf: nothing else is locked while it is
    // held, so any thread may take it under its own locks.
    zq_mutex mutex;
    // Entry*, owned; oldest first.
    LL dialled ZQ_GUARDED_BY(mutex);
    // Set by tests while the socket loop reads it.
    std::atomic<Clock> clock{nullptr};
};

extern CallbackGate callbackGate;
