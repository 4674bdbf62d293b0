// zq_tcpip_sock: an IPv4 TCP (stream) or UDP (datagram) socket.
//
// Three calls can block a thread for ever: accept, poll_once and connect.
// Closing the socket from another thread cancels them: close shuts the
// socket down (which wakes all three) and interrupts the blocked thread with
// SIGALRM; the blocked thread itself closes the descriptor once its call has
// returned. So neither the socket nor its descriptor number can go away
// while a cancelled call may still use them.
#pragma once

#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <memory>

#include "zqmin/net/zq_blocked_call.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/threads/zq_mutex.h"

// Before a cancellable call: false (and nothing recorded) when the socket is
// already closed. After the call: clears the record and, when a close came
// during the call, closes the descriptor and answers true (the call is then
// reported as failed).
bool zq_register_blocked_call(zq_blocked_call* call);
bool zq_unregister_blocked_call(zq_blocked_call* call);

class zq_tcpip_sock : public zq_socket {
public:
    // A new socket of type (ZQ_SOCK_STREAM or ZQ_SOCK_DATAGRAM); check
    // creation_failed() before use.
    explicit zq_tcpip_sock(int type);
    // Takes over an accepted (or handed-over) descriptor.
    zq_tcpip_sock(int descriptor, int type);
    // Closes the descriptor unless it is closed already. A call still blocked
    // on the socket from another thread is cancelled and waited for first.
    ~zq_tcpip_sock() override;

    // One receive: the count (> 0); 0 when nothing is there yet (or the call
    // was interrupted); -1 on failure and, on a stream, at the end of the
    // stream. An empty datagram reads as 0.
    int read(void* buffer, unsigned length) override;
    // One send: the count; 0 when it would block; -1 on failure (a peer that
    // has gone gives -1, never SIGPIPE).
    int write(const void* buffer, unsigned length) override;

    // Cancellable. A socket closed before the call prints "accept canceled\n"
    // (debug output) and gives false.
    bool accept(std::unique_ptr<zq_socket>& out) override;
    int read_from(void* buffer, unsigned length, std::unique_ptr<zq_address>* from) override;
    int write_to(const void* buffer, unsigned length, const zq_address& to) override;
    int wait(int flags, int timeout_ms, zq_progress* progress) override;
    // The set must be a linux_socket_set (the only set the protocol makes).
    void add_to_set(zq_socket_set* set, int flags) override;
    void remove_from_set(zq_socket_set* set) override;
    int check_in_set(zq_socket_set* set, int flags) override;
    bool close() override;
    void set_blocking(bool blocking) override;
    std::unique_ptr<zq_address> get_local_address() override;
    std::unique_ptr<zq_address> get_remote_address() override;

    // The cancellable connect: true when the connection is made; false when it
    // fails or the socket is (or gets) closed. No message.
    bool connect(const sockaddr_in& address);
    // The cancellable single-socket poll: the ready flags (1, 2, 4; other poll
    // events dropped), not masked with flags; 0 at the time-out (ms, negative:
    // no limit), on failure or when cancelled. A socket closed before the
    // call prints "select canceled\n" (debug output).
    int poll_once(int flags, int timeout_ms);

    bool creation_failed() const { return failed; }
    int get_type() const { return type; }
    // The descriptor; negative once closed or handed over.
    int get_descriptor() const { return descriptor.load(std::memory_order_acquire); }
    bool is_closed();

    // Starts a connect without waiting (for non-blocking sockets); the
    // caller then waits for writable. False only when the call failed at once.
    bool start_connect(const sockaddr_in& address);
    // Gives the descriptor up to a new owner (the socket is then closed
    // without closing it); -1 when there is none or a call is blocked on it.
    int release_descriptor();

private:
    friend bool zq_register_blocked_call(zq_blocked_call* call);
    friend bool zq_unregister_blocked_call(zq_blocked_call* call);

    // Guards closed and blocked, and orders close against the cancellable calls.
    // A leaf: only system calls run under it, so a socket is closed under any
    // caller's locks.
    zq_mutex mutex;
    // Read without the mutex by the non-cancellable calls (their caller keeps
    // them apart from close); written under it.
    std::atomic<int> descriptor;
    // Set by the first close. The descriptor itself stays open until a call
    // blocked on it has returned.
    bool closed ZQ_GUARDED_BY(mutex) = false;
    zq_blocked_call* blocked ZQ_GUARDED_BY(mutex) = nullptr;
    // The descriptor number this socket was added to a set with, so that it
    // is taken out again even after the socket has been closed.
    int set_descriptor = -1;
    int type;
    bool failed = false;
};
