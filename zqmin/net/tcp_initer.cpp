#include "zqmin/net/tcp_initer.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> installed{false};
// The calling thread's blocked call; new threads start with none.
thread_local zq_blocked_call* current = nullptr;

// The one initialiser of the socket layer.
tcp_initer socket_layer_initer;

}  // namespace

tcp_initer::tcp_initer() = default;

void tcp_initer::init() {
    if (installed.load())
        return;
    // No SA_RESTART: the interrupted call must come back to look at its socket.
    struct sigaction action {};
    action.sa_handler = zq_alarm_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    if (sigaction(SIGALRM, &action, nullptr) == 0)
        installed.store(true);
}

void tcp_initer::thread_init() {
    current = nullptr;
}

bool tcp_initer::handler_installed() {
    return installed.load();
}

zq_blocked_call* tcp_initer::current_call() {
    return current;
}

void tcp_initer::set_current_call(zq_blocked_call* call) {
    current = call;
}

void zq_alarm_handler(int) {}
