/*
 * Walks the format string once and sends literal bytes and converted arguments straight to the
 * file as it meets them, with no assembled text in between. zq_file_printf only gathers its
 * variadic arguments and hands them to zq_format, which picks each argument's type from the
 * conversion letter, so arguments must match the letters in order.
 */
#include "zqmin/file/zq_format.h"

#include <cstdint>

#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_printable.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/string/zq_string.h"

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Digits most significant first, no padding; zero is "0". One write.
void writeNumber(zq_file* file, uint64_t value, uint32_t base) {
    static const char digits[] = "0123456789abcdef";
    // Base 8 is the longest case used here: a 64-bit value needs at most 22 digits, so 24 fit.
    char text[24];
    int n = 0;
    do {
        text[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    char out[24];
    // Division yields the lowest digit first: 26 in base 16 is stored as "a1" and turned round to
    // "1a".
    for (int i = 0; i < n; ++i)
        out[i] = text[n - 1 - i];
    file->write(out, static_cast<unsigned>(n));
}

}  // namespace

int zq_format(zq_file* file, const char* format, va_list args) {
    int before = file->tell();
    va_list ap;
    // Arguments are taken from a copy, so the caller's list is not advanced and stays the caller's
    // to end.
    va_copy(ap, args);
    const char* p = format;
    while (p != nullptr && *p != 0) {
        if (*p != '%') {
            file->write_8(static_cast<uint8_t>(*p++));
            continue;
        }
        ++p;
        // For "%-5d" this passes over "-5" and stops at 'd'.
        while (*p != 0 && *p != '%' && !isLetter(*p))
            ++p;
        char conversion = *p;
        // The format ended inside a conversion, so nothing is printed for it.
        if (conversion == 0)
            break;
        ++p;
        switch (conversion) {
            case '%':
                file->write_8('%');
                break;
            case 'c':
                file->write_8(static_cast<uint8_t>(va_arg(ap, int)));
                break;
            case 'd':
            case 'i': {
                int v = va_arg(ap, int);
                // The magnitude in unsigned arithmetic, so INT_MIN is exact.
                uint32_t magnitude = static_cast<uint32_t>(v);
                if (v < 0) {
                    file->write_8('-');
                    // Wraps modulo 2^32: -5 is held as 4294967291, and subtracting that from 0
                    // gives 5.
                    magnitude = 0u - magnitude;
                }
                writeNumber(file, magnitude, 10);
                break;
            }
            case 'u':
                writeNumber(file, va_arg(ap, unsigned), 10);
                break;
            case 'o':
                writeNumber(file, va_arg(ap, unsigned), 8);
                break;
            case 'x':
                writeNumber(file, va_arg(ap, unsigned), 16);
                break;
            case 'p':
                // A whole 64-bit pointer, not a 32-bit word of it.
                writeNumber(file, reinterpret_cast<uintptr_t>(va_arg(ap, void*)), 16);
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                int n = zq_strlen(s);
                if (n > 0)
                    file->write(s, static_cast<unsigned>(n));
                break;
            }
            case 'S': {
                const zq_str* s = va_arg(ap, const zq_str*);
                int n = s == nullptr ? 0 : s->length();
                if (n > 0)
                    file->write(s->get(), static_cast<unsigned>(n));
                break;
            }
            case 'I': {
                zq_printable* object = va_arg(ap, zq_printable*);
                if (object == nullptr) {
                    file->write("NULL", 4);
                } else {
                    object->print(file);
                }
                break;
            }
            default:
                break;
        }
    }
    va_end(ap);
    // Taken from the stream position, so whatever an object's print wrote is included.
    return file->tell() - before;
}

int zq_file_printf(zq_file* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = zq_format(file, format, args);
    va_end(args);
    return n;
}
