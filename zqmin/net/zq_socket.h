// zq_socket: a network socket that is also a byte stream, so the record
// readers and writers serve connections as they serve files and memory.
// Readiness flags, used by every wait and by socket sets: 1 readable,
// 2 writable, 4 error.
#pragma once

#include <memory>

#include "zqmin/file/zq_file.h"

class zq_address;
class zq_progress;
class zq_socket_set;

enum {
    ZQ_SOCK_READABLE = 1,
    ZQ_SOCK_WRITABLE = 2,
    ZQ_SOCK_ERROR = 4,
};

// Socket types of the constructors and of the protocol's connect and listen.
enum {
    ZQ_SOCK_DATAGRAM = 0,
    ZQ_SOCK_STREAM = 1,
};

class zq_socket : public zq_file {
public:
    // A socket has no position: seek answers false, size and tell 0.
    int seek(unsigned) override { return 0; }
    int size() override { return 0; }
    int tell() override { return 0; }

    // Waits for one incoming connection (cancellable by close from another
    // thread). True with the new socket in out.
    virtual bool accept(std::unique_ptr<zq_socket>& out) = 0;
    // One receive-from; when from is given and bytes came, it receives the
    // sender. The system call's result (-1 also when nothing is waiting).
    virtual int read_from(void* buffer, unsigned length, std::unique_ptr<zq_address>* from) = 0;
    // One send-to the address; the system call's result.
    virtual int write_to(const void* buffer, unsigned length, const zq_address& to) = 0;
    // Waits until the socket is ready for flags or the time-out (ms) passes.
    // Without a progress object: the ready flags, 0 at the time-out. With one:
    // 1 when ready, 0 at the time-out, reporting progress every 100 ms.
    virtual int wait(int flags, int timeout_ms, zq_progress* progress) = 0;
    // Registers the socket in a set for flags; takes it out again.
    virtual void add_to_set(zq_socket_set* set, int flags) = 0;
    virtual void remove_from_set(zq_socket_set* set) = 0;
    // The requested flags that the set's last wait found ready for this socket.
    virtual int check_in_set(zq_socket_set* set, int flags) = 0;
    // Closes the socket from any thread, waking a thread blocked in accept,
    // poll or connect on it. False when it was already closed.
    virtual bool close() = 0;
    virtual void set_blocking(bool blocking) = 0;
    // The socket's own address (all zero when unknown).
    virtual std::unique_ptr<zq_address> get_local_address() = 0;
    // The connected peer's address, or null.
    virtual std::unique_ptr<zq_address> get_remote_address() = 0;
};
