#include "framework/UIInterface.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

UIPointer<UIInterface> globalUI;

UIInterface::~UIInterface() = default;

namespace {

// Writes all of text to descriptor fd; normally one write, more only when
// the system takes part of it or a signal interrupts the call.
void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // a console that cannot be written to loses the text
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void UIInterface::writeFormatted(const char* format, va_list args, const char* suffix) {
    // Most lines fit the stack buffer; longer ones are formatted again into
    // one heap buffer of the exact size, so every call is still one write.
    char small[1024];
    size_t suffixLength = suffix != nullptr ? std::strlen(suffix) : 0;
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    size_t length = static_cast<size_t>(n);
    char* text = small;
    std::unique_ptr<char[]> large;
    if (length + suffixLength >= sizeof small) {
        large.reset(new char[length + suffixLength + 1]);
        std::vsnprintf(large.get(), length + 1, format, again);
        text = large.get();
    }
    va_end(again);
    if (suffixLength > 0) {
        std::memcpy(text + length, suffix, suffixLength);
        length += suffixLength;
    }
    // Text printed directly on stdout before this call comes out first.
    std::fflush(stdout);
    writeAll(fileno(stdout), text, length);
}

void UIInterface::println(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(format, args, "\n");
    va_end(args);
}

void UIInterface::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(format, args, nullptr);
    va_end(args);
}

void UIInterface::debug(const char* format, ...) {
    if (!verbose) {
        return;
    }
    va_list args;
    va_start(args, format);
    writeFormatted(format, args, nullptr);
    va_end(args);
}

void UIInterface::printFlush(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(format, args, nullptr);
    va_end(args);
    std::fflush(stdout);
}
