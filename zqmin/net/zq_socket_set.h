// A set of sockets waited on together by the socket loop.
#pragma once

class zq_socket_set {
public:
    virtual ~zq_socket_set() = default;
    // One wait over every registered socket: the number of ready sockets,
    // 0 at the time-out (ms), -1 on failure.
    virtual int wait(int timeout_ms) = 0;
};
