// The output sink: the one place through which the framework and the client
// print user messages, error lines and diagnostics. User interfaces derive
// from it; one instance is installed in globalUI at start-up.
#pragma once

#include <atomic>
#include <cstdarg>

#define UI_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

class UIInterface {
public:
    UIInterface() = default;
    UIInterface(const UIInterface&) = delete;
    UIInterface& operator=(const UIInterface&) = delete;
    virtual ~UIInterface();

    // Each print operation formats its whole text into one buffer and writes
    // it to standard output at once (after anything already buffered on
    // stdout), then flushes, so lines of two threads never interleave.

    // The formatted text, then "\n".
    virtual void println(const char* format, ...) UI_PRINTF_FORMAT(2, 3);
    // The formatted text as it is.
    virtual void print(const char* format, ...) UI_PRINTF_FORMAT(2, 3);
    // The formatted text, only while verbose is set.
    virtual void debug(const char* format, ...) UI_PRINTF_FORMAT(2, 3);
    // The formatted text, then standard output is flushed.
    virtual void printFlush(const char* format, ...) UI_PRINTF_FORMAT(2, 3);

    // Diagnostics mode, set and cleared by the console command "verbose".
    // Atomic: every thread reads it while the console thread may change it.
    std::atomic<bool> verbose{false};

protected:
    // Formats format with args, appends suffix (may be null) and writes the
    // whole text to standard output with one write; for implementations that
    // override the print operations.
    static void writeFormatted(const char* format, va_list args, const char* suffix)
        UI_PRINTF_FORMAT(1, 0);
};

// A user-interface global: a pointer that one thread may replace (the
// start-up argument "-" puts another interface in front) while every other
// thread prints through it. Each read and each replacement is one atomic
// step, and the object is complete before it is published.
template <class Interface>
class UIPointer {
public:
    constexpr UIPointer(Interface* initial = nullptr) : pointer(initial) {}
    UIPointer(const UIPointer&) = delete;
    UIPointer& operator=(Interface* replacement) {
        pointer.store(replacement, std::memory_order_release);
        return *this;
    }
    operator Interface*() const { return pointer.load(std::memory_order_acquire); }
    Interface* operator->() const { return pointer.load(std::memory_order_acquire); }

private:
    std::atomic<Interface*> pointer;
};

// The sink everything prints through; set by the program's start-up before
// anything prints.
extern UIPointer<UIInterface> globalUI;
