// The socket set over poll: one contiguous array of poll entries handed to a
// single poll call per cycle. It is used by the socket loop's thread only.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

#include "zqmin/net/zq_socket_set.h"

class linux_socket_set : public zq_socket_set {
public:
    linux_socket_set() = default;
    linux_socket_set(const linux_socket_set&) = delete;
    linux_socket_set& operator=(const linux_socket_set&) = delete;

    // Appends an entry for descriptor with the readiness flags; duplicates are
    // not checked for (the first entry of a descriptor is the one reported).
    // A negative descriptor (a socket closed before it joined) adds nothing.
    void add(int descriptor, int flags);
    // Removes the descriptor's first entry, keeping the order of the others.
    void remove(int descriptor);
    int wait(int timeout_ms) override;
    // flags AND what the last wait found for the descriptor's first entry;
    // 0 for a descriptor that is not in the set. Constant time.
    int check(int descriptor, int flags) const;

    // Readiness flags (1 readable, 2 writable, 4 error) as poll events.
    static short to_events(int flags);
    // Returned poll events as readiness flags; hang-up, invalid and priority
    // events are not readiness flags and are dropped.
    static int to_flags(short events);

    int count() const { return static_cast<int>(entries.size()); }
    // Entries the array holds room for: it grows by 32 and never shrinks.
    int capacity() const { return room; }
    // The descriptor of entry i, in the order of the array.
    int descriptor_at(int i) const { return entries[static_cast<size_t>(i)].fd; }

private:
    // Step by which the poll array grows.
    static constexpr int kGrowStep = 32;

    std::vector<pollfd> entries;
    int room = 0;
    // Index of each descriptor's first entry, by descriptor number (-1: none),
    // so that check needs no scan per socket per cycle.
    std::vector<int> index;
};
