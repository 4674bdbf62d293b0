// An output sink for tests: installs itself as globalUI for its lifetime and
// keeps what was printed (print, println, printFlush) apart from what went to
// the debug channel, which it records whatever the verbose flag says.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "framework/UIInterface.h"

class RecordingUI : public UIInterface {
public:
    RecordingUI() : previous(globalUI) { globalUI = this; }
    ~RecordingUI() override { globalUI = previous; }

    void println(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        printed += formatted(format, args) + "\n";
        va_end(args);
    }
    void print(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        printed += formatted(format, args);
        va_end(args);
    }
    void debug(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        debugged += formatted(format, args);
        va_end(args);
    }
    void printFlush(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        printed += formatted(format, args);
        va_end(args);
    }

    void reset() {
        printed.clear();
        debugged.clear();
    }

    std::string printed;
    std::string debugged;

private:
    static std::string formatted(const char* format, va_list args) {
        va_list again;
        va_copy(again, args);
        int n = std::vsnprintf(nullptr, 0, format, again);
        va_end(again);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        if (n > 0) {
            std::vsnprintf(text.data(), text.size() + 1, format, args);
        }
        return text;
    }

    UIInterface* previous;
};
