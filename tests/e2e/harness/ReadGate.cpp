/*
 * Holds other processes' reads of a file through fanotify permission events until the test
 * releases them. take() moves pending events into held_, from which passOne() and openForGood()
 * answer them. No thread runs here, so events are collected only during calls.
 */
#include "tests/e2e/harness/ReadGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace harness {

ReadGate::ReadGate(const std::string& path) {
    // Permission events need a content-class group, and the non-blocking mode lets take() read
    // until the queue is empty.
    const int fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fd < 0) {
        error_ = std::string("fanotify_init: ") + std::strerror(errno);
        return;
    }
    if (fanotify_mark(fd, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
        error_ = "fanotify_mark " + path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

ReadGate::~ReadGate() {
    openForGood();
}

// The kernel matches the answer to the waiting read by this descriptor, so it is closed only after
// the write.
void ReadGate::answer(int eventFd) {
    fanotify_response response = {};
    response.fd = eventFd;
    response.response = FAN_ALLOW;
    (void)!::write(fd_, &response, sizeof response);
    ::close(eventFd);
}

void ReadGate::take(int timeoutMs) {
    if (fd_ < 0)
        return;
    pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return;
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        ssize_t left = n;
        for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
             FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0)
                continue;
            // Reads by the test process itself are allowed at once; held, they would block the
            // very process that has to release them.
            if ((event->mask & FAN_ACCESS_PERM) != 0 && event->pid != ::getpid())
                held_.push_back(event->fd);
            else if ((event->mask & FAN_ACCESS_PERM) != 0)
                answer(event->fd);
            else
                ::close(event->fd);
        }
    }
}

bool ReadGate::waitHeld(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        take(0);
        if (!held_.empty())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (fd_ < 0 || left.count() <= 0)
            return false;
        // Waits in slices of at most 100 ms.
        take(int(std::min<long long>(left.count(), 100)));
        if (!held_.empty())
            return true;
    }
}

// Releases the oldest read first; passed_ leaves out those released by openForGood().
bool ReadGate::passOne() {
    take(0);
    if (held_.empty())
        return false;
    answer(held_.front());
    held_.pop_front();
    passed_++;
    return true;
}

void ReadGate::openForGood() {
    if (fd_ < 0)
        return;
    while (!held_.empty()) {
        answer(held_.front());
        held_.pop_front();
    }
    // Closing the group lets every read still waiting through, and no later
    // read waits.
    ::close(fd_);
    // Makes a second call, such as the destructor's, do nothing.
    fd_ = -1;
}

}  // namespace harness
