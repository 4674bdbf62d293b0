// The thread layer: starting functions on new threads, the count of running
// threads, thread ids and thread-local values.
#pragma once

#include <pthread.h>

using zq_thread_id = pthread_t;
using zq_thread_key = pthread_key_t;

// Starts function(context) on a new detached thread with the platform's
// default stack (stack_size is accepted and not used). Returns 0, kept by
// callers as the thread's handle, or -1 when the thread could not be created
// (then nothing runs and the thread count is as before).
//
// A base-library error that leaves function prints "Thread error : %s\n" on
// the console file and ends the process with exit status 1; any other
// exception prints "Thread unkown error\n" and does the same.
int zq_add_thread(void (*function)(void*), int stack_size, void* context);
// Yields the processor until every thread started here has returned.
void zq_wait_all_threads();
// The number of threads started here whose function has not yet returned.
int zq_get_thread_count();
// Has no effect on this platform; true.
bool zq_set_thread_priority(int handle, int priority);

zq_thread_id zq_get_thread_id();
// The id recorded by the process entry for the main thread.
zq_thread_id zq_get_main_thread_id();
void zq_set_main_thread_id(zq_thread_id id);
void zq_yield();

// A thread-local slot with no destructor, null in every thread.
zq_thread_key zq_create_thread_key();
void zq_set_thread_value(zq_thread_key key, void* value);
void* zq_get_thread_value(zq_thread_key key);
void zq_delete_thread_key(zq_thread_key key);

// Not available on this platform: each raises "implemenet_me".
void zq_kill_thread(int handle);
void zq_suspend_thread(int handle);
void zq_resume_thread(int handle);
// Not available on this platform: 0.
int zq_get_current_thread_handle();
int zq_get_processor_count();
