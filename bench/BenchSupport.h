// What the network benchmarks share: the process's processor time and a
// fresh loopback TCP connection made without a test framework.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace benchsupport {

// Processor time of the whole process so far, in milliseconds.
inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Connects a fresh blocking descriptor to a listener on 127.0.0.1 and a free
// port; the dialling end goes in *dialled, the accepted end is returned.
inline int loopbackConnection(int* dialled) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *dialled = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(*dialled, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return accepted;
}

}  // namespace benchsupport
