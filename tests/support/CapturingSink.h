// An output sink for tests that keeps every printed text (debug text only
// while verbose, as the console sink does), over any user interface class.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace testsupport {

template <typename Interface>
class CapturingSink : public Interface {
public:
    void println(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        keep(format, args, "\n");
        va_end(args);
    }
    void print(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        keep(format, args, "");
        va_end(args);
    }
    void debug(const char* format, ...) override {
        if (!this->verbose) {
            return;
        }
        va_list args;
        va_start(args, format);
        keep(format, args, "");
        va_end(args);
    }
    void printFlush(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        keep(format, args, "");
        va_end(args);
    }

    // Everything kept so far.
    std::string text() {
        std::lock_guard<std::mutex> guard(keptLock);
        return kept;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(keptLock);
        kept.clear();
    }

private:
    void keep(const char* format, va_list args, const char* suffix)
        __attribute__((format(printf, 2, 0))) {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        std::lock_guard<std::mutex> guard(keptLock);
        kept += buffer;
        kept += suffix;
    }

    std::mutex keptLock;
    std::string kept;
};

}  // namespace testsupport
