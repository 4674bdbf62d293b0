// The base library's one way of reporting failures, its warnings and
// messages, the console file and the allocation wrapper.
//
// A report is a two-step call so that a short macro can pass the caller's
// source location: ZQ_ERROR("read_8 error") is zq_error(__FILE__,
// __LINE__)("read_8 error"). The location goes into the calling thread's
// slots; the formatted text (at most 499 bytes) goes to the process-wide
// handler, whose default throws zq_err.
#pragma once

#include <cstddef>

#include "zqmin/string/zq_str.h"

class zq_file;

// The exception of the default error handler: only the message text. Where it
// was raised is kept per thread (zq_get_error_location).
class zq_err {
public:
    explicit zq_err(const zq_str& message) : text(message) {}
    zq_err(const zq_err& other) : text(other.text) {}
    zq_err& operator=(const zq_err& other) {
        text.copy_from(other.text);
        return *this;
    }
    const char* message() const { return text.get(); }

private:
    zq_str text;
};

// A handler receives the formatted text of a report.
using zq_error_handler = int (*)(const char* text);
// The reporter returned by zq_error/zq_warning: printf-style (base formatter).
using zq_reporter = int (*)(const char* format, ...);
using zq_message_handler = void (*)(zq_str* text);

// Records file and line in the calling thread's slots (when file is not null)
// and returns the error reporter.
zq_reporter zq_error(const char* file, int line);
// The same for the warning handler.
zq_reporter zq_warning(const char* file, int line);

#define ZQ_ERROR zq_error(__FILE__, __LINE__)
#define ZQ_WARNING zq_warning(__FILE__, __LINE__)

// Replacements stay in force for the whole process; set them before threads
// start. Null puts the default back.
void zq_set_error_handler(zq_error_handler handler);
void zq_set_warning_handler(zq_error_handler handler);
zq_error_handler zq_get_warning_handler();
// The calling thread's last recorded location; null and 0 before any report.
void zq_get_error_location(const char** file, int* line);

// Formats into a zq_str and passes it to the message handler (default: the
// text on the console file).
void zq_message_printf(const char* format, ...);
void zq_set_message_handler(zq_message_handler handler);

// The console file: the user's terminal, unbuffered and in call order. It
// writes to file descriptor 1 after flushing stdout; its reads come from
// standard input.
zq_file* zq_console_file();
// Formats the whole text into one buffer and writes it to the console file
// with one write, so lines of two threads never interleave. Returns 0.
int zq_debug_printf(const char* format, ...);

// Allocation wrapper: failure raises "out of memory".
void* zq_malloc(size_t size);
// A null pointer is served by zq_malloc; size 0 never raises.
void* zq_realloc(void* pointer, size_t size);
void zq_free(void* pointer);
