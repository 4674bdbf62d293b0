/*
 * Runs IPv4 sockets over plain system calls, with a cancel scheme for accept, poll_once and
 * connect. Each of these registers a record on its own stack, makes its system call without
 * holding the mutex, and then unregisters. close looks for that record to decide who gives the
 * descriptor back: itself when there is none, otherwise the blocked thread. The remaining transfer
 * calls just load the atomic descriptor, and wait is built on poll_once.
 */
#include "zqmin/net/zq_tcpip_sock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "zqmin/net/linux_socket_set.h"
#include "zqmin/net/tcp_initer.h"
#include "zqmin/net/zq_progress.h"
#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/zq_error.h"

namespace {

// The steady clock is not moved by changes to the system time, so deadlines keep their length.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds left until deadline (-1: none) for poll.
int poll_time_left(int64_t deadline) {
    if (deadline < 0)
        return -1;
    // With a deadline of 5000, a call at 4700 gives 300. At 5200 it gives 0, so poll looks once
    // without sleeping instead of taking a negative number as no limit.
    int64_t left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool zq_register_blocked_call(zq_blocked_call* call) {
    zq_tcpip_sock* socket = call->socket;
    zq_lock guard(&socket->mutex);
    // Tested under the mutex that close also takes. Either this call sees the socket closed and
    // never starts, or close sees the record and wakes it; no close can slip in between.
    if (socket->closed || socket->descriptor.load() < 0)
        return false;
    socket->blocked = call;
    tcp_initer::set_current_call(call);
    return true;
}

bool zq_unregister_blocked_call(zq_blocked_call* call) {
    zq_tcpip_sock* socket = call->socket;
    zq_lock guard(&socket->mutex);
    // The record lives in the caller's stack frame, so the pointer has to go before that frame
    // does. The destructor also waits for this.
    if (socket->blocked == call)
        socket->blocked = nullptr;
    tcp_initer::set_current_call(nullptr);
    if (!socket->closed)
        return false;
    // The close came while the call was using the descriptor: only now that
    // the call has returned may the number be given back to the system.
    int fd = socket->descriptor.exchange(-1);
    // The exchange above left -1 behind, so the destructor finds nothing to close and the number
    // is given back once.
    if (fd >= 0)
        ::close(fd);
    return true;
}

zq_tcpip_sock::zq_tcpip_sock(int type) : descriptor(-1), type(type) {
    int kind = type == ZQ_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM;
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    descriptor.store(fd);
    failed = fd < 0;
}

zq_tcpip_sock::zq_tcpip_sock(int fd, int type) : descriptor(fd), type(type) {
    failed = fd < 0;
}

zq_tcpip_sock::~zq_tcpip_sock() {
    close();
    // A call still blocked on this socket from another thread has been woken
    // by the close; it must be out before the socket's memory goes.
    for (;;) {
        {
            // An unregistering call holds the mutex until it has finished with the members, so
            // seeing null here means it no longer needs them.
            zq_lock guard(&mutex);
            if (blocked == nullptr)
                break;
        }
        // Sleeps with the mutex released; the blocked thread needs it to unregister.
        usleep(1000);
    }
    int fd = descriptor.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

bool zq_tcpip_sock::is_closed() {
    zq_lock guard(&mutex);
    return closed || descriptor.load() < 0;
}

int zq_tcpip_sock::read(void* buffer, unsigned length) {
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0)
        return -1;
    // Answered before recv, which would return 0 for an empty request and so look like the end of
    // a stream.
    if (length == 0)
        return 0;
    ssize_t n = ::recv(fd, buffer, length, 0);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0)
        return type == ZQ_SOCK_STREAM ? -1 : 0;  // end of stream
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    return -1;
}

int zq_tcpip_sock::write(const void* buffer, unsigned length) {
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0)
        return -1;
    if (length == 0)
        return 0;
    // The count may be smaller than length, so callers have to send the rest themselves.
    ssize_t n = ::send(fd, buffer, length, MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    return -1;
}

bool zq_tcpip_sock::accept(std::unique_ptr<zq_socket>& out) {
    zq_blocked_call call{pthread_self(), this};
    if (!zq_register_blocked_call(&call)) {
        zq_debug_printf("accept canceled\n");
        return false;
    }
    int fd = descriptor.load();
    int accepted;
    for (;;) {
        accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        // The SIGALRM sent by close shows up as EINTR, just like any unrelated signal. is_closed
        // tells them apart: a cancelled call stops, any other is repeated.
        if (accepted >= 0 || errno != EINTR || is_closed())
            break;
    }
    // A connection can arrive just as the socket is being closed. The call then counts as failed,
    // and the new descriptor must be closed here or it would leak.
    if (zq_unregister_blocked_call(&call)) {
        if (accepted >= 0)
            ::close(accepted);
        return false;
    }
    if (accepted < 0)
        return false;
    // The new socket starts in blocking mode whatever the listener's mode, as accept4 on Linux
    // does not pass O_NONBLOCK on.
    out = std::make_unique<zq_tcpip_sock>(accepted, type);
    return true;
}

int zq_tcpip_sock::read_from(void* buffer, unsigned length, std::unique_ptr<zq_address>* from) {
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0)
        return -1;
    sockaddr_in sender;
    std::memset(&sender, 0, sizeof sender);
    socklen_t size = sizeof sender;
    ssize_t n = ::recvfrom(fd, buffer, length, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    // The sender is stored only when bytes arrived; otherwise from keeps its old value.
    if (n > 0 && from != nullptr)
        *from = std::make_unique<zq_tcpip_address>(sender);
    return static_cast<int>(n);
}

int zq_tcpip_sock::write_to(const void* buffer, unsigned length, const zq_address& to) {
    int fd = descriptor.load(std::memory_order_acquire);
    const auto* target = dynamic_cast<const zq_tcpip_address*>(&to);
    if (fd < 0 || target == nullptr)
        return -1;
    const sockaddr_in& address = target->socket_address();
    return static_cast<int>(::sendto(fd, buffer, length, MSG_NOSIGNAL,
                                     reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int zq_tcpip_sock::poll_once(int flags, int timeout_ms) {
    zq_blocked_call call{pthread_self(), this};
    if (!zq_register_blocked_call(&call)) {
        zq_debug_printf("select canceled\n");
        return 0;
    }
    // Loaded after registering, so the number cannot be closed or reused until the call
    // unregisters.
    pollfd entry{descriptor.load(), linux_socket_set::to_events(flags), 0};
    // Fixed once, so an interrupted poll resumes with the remainder: 1000 ms interrupted after 400
    // continues with 600.
    int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    int n;
    for (;;) {
        n = ::poll(&entry, 1, poll_time_left(deadline));
        if (n >= 0 || errno != EINTR || is_closed())
            break;
    }
    // The unregister must stand first in the condition: it has to run even when poll failed or
    // timed out.
    if (zq_unregister_blocked_call(&call) || n <= 0)
        return 0;
    return linux_socket_set::to_flags(entry.revents);
}

bool zq_tcpip_sock::connect(const sockaddr_in& address) {
    zq_blocked_call call{pthread_self(), this};
    if (!zq_register_blocked_call(&call))
        return false;
    int fd = descriptor.load();
    // The connect itself never blocks: a close before it started would not
    // stop a blocking connect, but the shut-down socket always ends the poll.
    int mode = ::fcntl(fd, F_GETFL);
    bool was_blocking = mode >= 0 && (mode & O_NONBLOCK) == 0;
    if (was_blocking)
        ::fcntl(fd, F_SETFL, mode | O_NONBLOCK);
    bool ok = false;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (r == 0) {
        ok = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // An interrupted connect carries on in the background, and calling it again would only
        // report EALREADY, so both cases wait for the socket to become writable.
        pollfd entry{fd, POLLOUT, 0};
        int n;
        for (;;) {
            n = ::poll(&entry, 1, -1);
            if (n >= 0 || errno != EINTR || is_closed())
                break;
        }
        if (n > 0) {
            // Writable only says that the attempt is over. SO_ERROR tells how it ended: 0 when
            // connected, otherwise a code such as ECONNREFUSED.
            int error = 0;
            socklen_t size = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    // Restored before unregistering, which may close the descriptor; afterwards the number could
    // belong to another file.
    if (was_blocking)
        ::fcntl(fd, F_SETFL, mode);
    if (zq_unregister_blocked_call(&call))
        return false;
    return ok;
}

bool zq_tcpip_sock::start_connect(const sockaddr_in& address) {
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0)
        return false;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return r == 0 || errno == EINPROGRESS || errno == EINTR;
}

int zq_tcpip_sock::wait(int flags, int timeout_ms, zq_progress* progress) {
    if (progress == nullptr)
        return poll_once(flags, timeout_ms);
    int64_t start = now_ms();
    for (;;) {
        // Polls in slices of 100 ms so that progress is reported in between. The limit is checked
        // after each slice: with 250 ms the slices end near 100, 200 and 300, reporting about
        // 101/251, 201/251 and, after capping, 1.
        if (poll_once(flags, 100) != 0)
            return 1;
        int64_t elapsed = now_ms() - start;
        if (elapsed > timeout_ms)
            elapsed = timeout_ms;
        // Adding 1 on both sides avoids a division by zero for a time-out of 0, which reports 1.
        progress->progress(static_cast<float>(elapsed + 1) / static_cast<float>(timeout_ms + 1));
        // On a closed socket poll_once returns 0 at once, so without this test the loop would spin
        // until the time-out.
        if (elapsed >= timeout_ms || is_closed())
            return 0;
    }
}

void zq_tcpip_sock::add_to_set(zq_socket_set* set, int flags) {
    int fd = descriptor.load(std::memory_order_acquire);
    set_descriptor = fd;
    static_cast<linux_socket_set*>(set)->add(fd, flags);
}

void zq_tcpip_sock::remove_from_set(zq_socket_set* set) {
    static_cast<linux_socket_set*>(set)->remove(set_descriptor);
    set_descriptor = -1;
}

int zq_tcpip_sock::check_in_set(zq_socket_set* set, int flags) {
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0)
        return 0;
    return static_cast<linux_socket_set*>(set)->check(fd, flags);
}

bool zq_tcpip_sock::close() {
    zq_lock guard(&mutex);
    int fd = descriptor.load();
    if (fd < 0 || closed)
        return false;
    closed = true;
    if (blocked != nullptr) {
        // The blocked thread closes the descriptor once its call is out.
        ::shutdown(fd, SHUT_RDWR);
        // Without a handler SIGALRM would end the whole process, so then the shutdown alone has to
        // wake the call. The thread is still inside its call here, since it needs this mutex to
        // unregister.
        if (tcp_initer::handler_installed())
            pthread_kill(blocked->thread, SIGALRM);
    } else {
        // Cleared before the system gets the number back, so a later load sees -1 and not a number
        // that may already be reused.
        descriptor.store(-1);
        ::close(fd);
    }
    return true;
}

int zq_tcpip_sock::release_descriptor() {
    zq_lock guard(&mutex);
    // A blocked call is still using the number, so it cannot be handed over.
    if (blocked != nullptr)
        return -1;
    int fd = descriptor.exchange(-1);
    // Makes later registrations and closes fail, although the descriptor lives on with its new
    // owner.
    closed = true;
    return fd;
}

void zq_tcpip_sock::set_blocking(bool blocking) {
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    // FIONBIO takes 1 for non-blocking, the reverse of the parameter.
    int non_blocking = blocking ? 0 : 1;
    ::ioctl(fd, FIONBIO, &non_blocking);
}

std::unique_ptr<zq_address> zq_tcpip_sock::get_local_address() {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    socklen_t size = sizeof address;
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::memset(&address, 0, sizeof address);
    }
    return std::make_unique<zq_tcpip_address>(address);
}

std::unique_ptr<zq_address> zq_tcpip_sock::get_remote_address() {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    socklen_t size = sizeof address;
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return nullptr;
    }
    return std::make_unique<zq_tcpip_address>(address);
}
