#include "zqmin/zq_error.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

#include "zqmin/file/zq_debug_file_class.h"
#include "zqmin/file/zq_format.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/string/zq_showable.h"

namespace {

// A report's text is cut to this many bytes (with the terminator).
constexpr int kReportBuffer = 500;

// Console texts are formatted in memory first; growth step of that buffer.
constexpr uint32_t kConsoleStep = 512;

int throwingHandler(const char* text) {
    throw zq_err(zq_str(text));
}

int printingHandler(const char* text) {
    const char* file = nullptr;
    int line = 0;
    zq_get_error_location(&file, &line);
    if (file != nullptr) {
        zq_debug_printf("Warning (%s:%d) : %s\n", file, line, text);
    } else {
        zq_debug_printf("Warning %s\n", text);
    }
    return 0;
}

void consoleMessageHandler(zq_str* text) {
    zq_debug_printf("%S", text);
}

// Set before the threads start and only read afterwards.
zq_error_handler errorHandler = throwingHandler;
zq_error_handler warningHandler = printingHandler;
zq_message_handler messageHandler = consoleMessageHandler;

// Each thread keeps the location of its own last report.
thread_local const char* locationFile = nullptr;
thread_local int locationLine = 0;

void record(const char* file, int line) {
    if (file != nullptr) {
        locationFile = file;
        locationLine = line;
    }
}

int report(zq_error_handler handler, const char* format, va_list args) {
    char text[kReportBuffer];
    zq_vsnprintf(text, kReportBuffer, format, args);
    return handler(text);
}

int errorReporter(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r;
    try {
        r = report(errorHandler, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return r;
}

int warningReporter(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = report(warningHandler, format, args);
    va_end(args);
    return r;
}

// The console file must outlive every static object that may still print
// while the process ends, so it lives in static storage and is never destroyed.
alignas(zq_debug_file_class) unsigned char consoleStorage[sizeof(zq_debug_file_class)];

}  // namespace

zq_reporter zq_error(const char* file, int line) {
    record(file, line);
    return errorReporter;
}

zq_reporter zq_warning(const char* file, int line) {
    record(file, line);
    return warningReporter;
}

void zq_set_error_handler(zq_error_handler handler) {
    errorHandler = handler != nullptr ? handler : throwingHandler;
}

void zq_set_warning_handler(zq_error_handler handler) {
    warningHandler = handler != nullptr ? handler : printingHandler;
}

zq_error_handler zq_get_warning_handler() {
    return warningHandler;
}

void zq_get_error_location(const char** file, int* line) {
    if (file != nullptr)
        *file = locationFile;
    if (line != nullptr)
        *line = locationLine;
}

void zq_message_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    zq_str text;
    try {
        text.vprintf(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    messageHandler(&text);
}

void zq_set_message_handler(zq_message_handler handler) {
    messageHandler = handler != nullptr ? handler : consoleMessageHandler;
}

zq_file* zq_console_file() {
    // Built at first use, so static initialisers of any file may print.
    static zq_file* const console = new (consoleStorage) zq_debug_file_class();
    return console;
}

int zq_debug_printf(const char* format, ...) {
    zq_ram_file_class text(nullptr, 0, kConsoleStep);
    va_list args;
    va_start(args, format);
    try {
        zq_format(&text, format, args);
    } catch (...) {
        va_end(args);
        zq_free(text.get_buffer());
        throw;
    }
    va_end(args);
    // The texts printed here carry names and messages from outside: no
    // control byte of theirs reaches the terminal.
    zq_make_showable(static_cast<char*>(text.get_buffer()), static_cast<size_t>(text.size()));
    // One write of the whole text, so lines of two threads never interleave.
    if (text.size() > 0)
        zq_console_file()->write(text.get_buffer(), static_cast<unsigned>(text.size()));
    zq_free(text.get_buffer());
    return 0;
}

void* zq_malloc(size_t size) {
    void* p = malloc(size);
    if (p == nullptr)
        ZQ_ERROR("out of memory");
    return p;
}

void* zq_realloc(void* pointer, size_t size) {
    if (pointer == nullptr)
        return zq_malloc(size);
    void* p = realloc(pointer, size);
    if (p == nullptr && size != 0)
        ZQ_ERROR("out of memory");
    return p;
}

void zq_free(void* pointer) {
    free(pointer);
}
