// The record a thread keeps on its own stack while it is blocked in one of
// the cancellable socket calls (accept, poll_once, connect), so that a close
// from another thread can reach and interrupt it.
#pragma once

#include <pthread.h>

class zq_tcpip_sock;

struct zq_blocked_call {
    pthread_t thread;
    zq_tcpip_sock* socket;
};
