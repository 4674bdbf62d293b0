#include "zqmin/net/linux_socket_set.h"

#include "zqmin/net/zq_socket.h"

short linux_socket_set::to_events(int flags) {
    short events = 0;
    if (flags & ZQ_SOCK_READABLE)
        events |= POLLIN;
    if (flags & ZQ_SOCK_WRITABLE)
        events |= POLLOUT;
    if (flags & ZQ_SOCK_ERROR)
        events |= POLLERR;
    return events;
}

int linux_socket_set::to_flags(short events) {
    int flags = 0;
    if (events & POLLIN)
        flags |= ZQ_SOCK_READABLE;
    if (events & POLLOUT)
        flags |= ZQ_SOCK_WRITABLE;
    if (events & POLLERR)
        flags |= ZQ_SOCK_ERROR;
    return flags;
}

void linux_socket_set::add(int descriptor, int flags) {
    // A socket closed before it joined has no descriptor: poll would ignore
    // its entry, and remove could never find it again, so the entry would
    // stay in the array for the rest of the run.
    if (descriptor < 0)
        return;
    if (static_cast<int>(entries.size()) == room) {
        room += kGrowStep;
        entries.reserve(static_cast<size_t>(room));
    }
    entries.push_back(pollfd{descriptor, to_events(flags), 0});
    size_t slot = static_cast<size_t>(descriptor);
    if (slot >= index.size())
        index.resize(slot + 1, -1);
    if (index[slot] < 0)
        index[slot] = static_cast<int>(entries.size()) - 1;
}

void linux_socket_set::remove(int descriptor) {
    if (descriptor < 0 || static_cast<size_t>(descriptor) >= index.size())
        return;
    int position = index[static_cast<size_t>(descriptor)];
    if (position < 0)
        return;
    entries.erase(entries.begin() + position);
    index[static_cast<size_t>(descriptor)] = -1;
    // Entries after the removed one moved down by one; a further entry of the
    // same descriptor becomes its first.
    for (int i = position; i < static_cast<int>(entries.size()); ++i) {
        int fd = entries[static_cast<size_t>(i)].fd;
        if (fd < 0)
            continue;
        int& first = index[static_cast<size_t>(fd)];
        if (first == i + 1 || (fd == descriptor && first < 0))
            first = i;
    }
}

int linux_socket_set::wait(int timeout_ms) {
    for (auto& entry : entries)
        entry.revents = 0;
    return ::poll(entries.data(), entries.size(), timeout_ms);
}

int linux_socket_set::check(int descriptor, int flags) const {
    if (descriptor < 0 || static_cast<size_t>(descriptor) >= index.size())
        return 0;
    int position = index[static_cast<size_t>(descriptor)];
    if (position < 0)
        return 0;
    return to_flags(entries[static_cast<size_t>(position)].revents) & flags;
}
