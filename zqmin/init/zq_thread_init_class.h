// zq_thread_init_class: an initialiser that also has per-thread set-up and
// tear-down, run for the main thread by zq_init and zq_uninit. Threads
// started by zq_add_thread do not run it.
#pragma once

#include "zqmin/init/zq_init_class.h"

class zq_thread_init_class : public zq_init_class {
public:
    // Also puts the object at the head of the thread-init list.
    zq_thread_init_class();
    // Takes the object out of both lists.
    ~zq_thread_init_class() override;

    int init_type() override { return 1; }
    virtual void thread_init() {}
    virtual void thread_uninit() {}

private:
    friend void zq_init();
    friend void zq_uninit();
    zq_thread_init_class* next_thread;
};
