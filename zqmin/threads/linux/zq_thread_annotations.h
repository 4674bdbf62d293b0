// Lock requirements written into the types so that clang's -Wthread-safety
// checks them; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define ZQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
// Expands to nothing, so the attribute names never reach a compiler that might not know them.
#define ZQ_THREAD_ANNOTATION(x)
#endif

#define ZQ_CAPABILITY(x) ZQ_THREAD_ANNOTATION(capability(x))
#define ZQ_SCOPED_CAPABILITY ZQ_THREAD_ANNOTATION(scoped_lockable)
#define ZQ_GUARDED_BY(x) ZQ_THREAD_ANNOTATION(guarded_by(x))
// Protects the data a pointer leads to, whereas ZQ_GUARDED_BY protects the pointer itself.
#define ZQ_PT_GUARDED_BY(x) ZQ_THREAD_ANNOTATION(pt_guarded_by(x))
#define ZQ_ACQUIRED_BEFORE(...) ZQ_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ZQ_ACQUIRED_AFTER(...) ZQ_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ZQ_REQUIRES(...) ZQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZQ_ACQUIRE(...) ZQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZQ_RELEASE(...) ZQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The first argument is the return value that means success, as in ZQ_TRY_ACQUIRE(true, m).
#define ZQ_TRY_ACQUIRE(...) ZQ_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ZQ_EXCLUDES(...) ZQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ZQ_RETURN_CAPABILITY(x) ZQ_THREAD_ANNOTATION(lock_returned(x))
// Turns checking off inside one function's body; its callers are still checked.
#define ZQ_NO_THREAD_SAFETY_ANALYSIS ZQ_THREAD_ANNOTATION(no_thread_safety_analysis)
