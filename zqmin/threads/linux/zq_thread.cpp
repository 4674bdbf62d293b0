#include "zqmin/threads/linux/zq_thread.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "zqmin/zq_error.h"

namespace {

// Threads started here whose function has not yet returned. Read without a
// lock by zq_wait_all_threads.
std::atomic<int> thread_count{0};

// Written once by the process entry before any other thread starts.
std::atomic<pthread_t> main_thread_id{};

// What the new thread runs, handed over on the heap: the thread owns and
// frees it, so no lock has to pass from the requesting thread to the new one.
struct start_record {
    void (*function)(void*);
    void* context;
};

// A thread that ends by an error ends the whole process: the client cannot go
// on with one of its loops gone. Static destructors must not run while the
// other threads still use the objects, so the process ends with _exit.
[[noreturn]] void end_process_after_thread_error() {
    fflush(stdout);
    _exit(1);
}

void* start_routine(void* argument) {
    start_record* record = static_cast<start_record*>(argument);
    void (*function)(void*) = record->function;
    void* context = record->context;
    delete record;
    try {
        function(context);
    } catch (const zq_err& e) {
        zq_debug_printf("Thread error : %s\n", e.message());
        end_process_after_thread_error();
    } catch (...) {
        zq_debug_printf("Thread unkown error\n");
        end_process_after_thread_error();
    }
    thread_count.fetch_sub(1);
    return nullptr;
}

}  // namespace

int zq_add_thread(void (*function)(void*), int /*stack_size*/, void* context) {
    start_record* record = new (std::nothrow) start_record{function, context};
    if (record == nullptr)
        return -1;
    thread_count.fetch_add(1);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, start_routine, record);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        thread_count.fetch_sub(1);
        delete record;
        return -1;
    }
    return 0;
}

void zq_wait_all_threads() {
    while (thread_count.load() != 0)
        zq_yield();
}

int zq_get_thread_count() {
    return thread_count.load();
}

bool zq_set_thread_priority(int /*handle*/, int /*priority*/) {
    return true;
}

zq_thread_id zq_get_thread_id() {
    return pthread_self();
}

zq_thread_id zq_get_main_thread_id() {
    return main_thread_id.load();
}

void zq_set_main_thread_id(zq_thread_id id) {
    main_thread_id.store(id);
}

void zq_yield() {
    sched_yield();
}

zq_thread_key zq_create_thread_key() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        ZQ_ERROR("thread key error");
    return key;
}

void zq_set_thread_value(zq_thread_key key, void* value) {
    pthread_setspecific(key, value);
}

void* zq_get_thread_value(zq_thread_key key) {
    return pthread_getspecific(key);
}

void zq_delete_thread_key(zq_thread_key key) {
    pthread_key_delete(key);
}

void zq_kill_thread(int /*handle*/) {
    ZQ_ERROR("implemenet_me");
}

void zq_suspend_thread(int /*handle*/) {
    ZQ_ERROR("implemenet_me");
}

void zq_resume_thread(int /*handle*/) {
    ZQ_ERROR("implemenet_me");
}

int zq_get_current_thread_handle() {
    return 0;
}

int zq_get_processor_count() {
    return 0;
}
