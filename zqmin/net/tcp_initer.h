// The socket layer's initialiser: installs the SIGALRM handler through which
// close interrupts a thread blocked in a cancellable socket call, and clears
// each thread's blocked-call slot.
#pragma once

#include "zqmin/init/zq_thread_init_class.h"

struct zq_blocked_call;

class tcp_initer : public zq_thread_init_class {
public:
    tcp_initer();
    int init_type() override { return 1; }
    void init() override;
    void thread_init() override;

    // Whether the handler is installed: only then may close signal a thread
    // (without it SIGALRM would end the process).
    static bool handler_installed();
    // The calling thread's blocked call, or null.
    static zq_blocked_call* current_call();
    static void set_current_call(zq_blocked_call* call);
};

// Only interrupts the blocked call: the shutdown that close did wakes it,
// and the blocked thread itself closes the descriptor afterwards.
void zq_alarm_handler(int signal);
