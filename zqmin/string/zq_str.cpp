/*
 * Manages a heap array that belongs to exactly one zq_str: constructors and setters make their own
 * copy, and the destructor frees it. New values are built in a separate block before the old array
 * goes, so a source may lie inside the string itself and a failure while formatting leaves the old
 * value in place. The reading constructors and zq_write_string handle the stored form with its
 * length prefix.
 */
#include "zqmin/string/zq_str.h"

#include <cstring>

#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_format.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

// The string form's length field has 16 bits and 0xFFFF marks an error.
constexpr int kMaxFormLength = 0xFFFE;

// Formatted text grows its memory stream in steps of this many bytes.
constexpr uint32_t kPrintfStep = 512;

}  // namespace

zq_str::zq_str() : chars(static_cast<char*>(zq_malloc(1))) {
    chars[0] = 0;
}

zq_str::zq_str(const char* text) : chars(zq_strdup(text)) {}

// A negative n counts as 0, and null text gives the empty string here, not the unset one.
zq_str::zq_str(const char* text, int n) : chars(nullptr) {
    if (n < 0)
        n = 0;
    chars = static_cast<char*>(zq_malloc(static_cast<size_t>(n) + 1));
    int i = 0;
    if (text != nullptr) {
        for (; i < n && text[i] != 0; ++i)
            chars[i] = text[i];
    }
    chars[i] = 0;
}

zq_str::zq_str(const zq_str& other) : chars(zq_strdup(other.chars)) {}

zq_str::zq_str(zq_file* file) : chars(nullptr) {
    unsigned length = file->read_16();
    if (length == 0xFFFF) {
        ZQ_ERROR("read string error");
        return;
    }
    // Held in a local until complete: if readAll throws, the destructor of this unfinished object
    // does not run, so the block has to be freed here.
    char* block = static_cast<char*>(zq_malloc(length + 1));
    try {
        file->readAll(block, length);
    } catch (...) {
        zq_free(block);
        throw;
    }
    block[length] = 0;
    chars = block;
}

zq_str::zq_str(zq_file* file, int n) : chars(nullptr) {
    if (n < 0) {
        ZQ_ERROR("read string error");
        return;
    }
    char* block = static_cast<char*>(zq_malloc(static_cast<size_t>(n) + 1));
    // For n of 0 the file is not touched and the result is an empty string.
    int got = n == 0 ? 0 : file->read(block, static_cast<unsigned>(n));
    if (got != n) {
        zq_free(block);
        ZQ_ERROR("read string error");
        return;
    }
    block[n] = 0;
    chars = block;
}

zq_str::~zq_str() {
    zq_free(chars);
    chars = nullptr;
}

zq_str& zq_str::set(const char* text) {
    // Copy first: text may point into this string.
    char* copy = zq_strdup(text);
    zq_free(chars);
    chars = copy;
    return *this;
}

zq_str& zq_str::copy_from(const zq_str& other) {
    return set(other.chars);
}

void zq_str::append(const char* text) {
    if (text == nullptr)
        return;
    size_t a = static_cast<size_t>(zq_strlen(chars));
    size_t b = static_cast<size_t>(zq_strlen(text));
    char* block = static_cast<char*>(zq_malloc(a + b + 1));
    // An unset string has length 0 and a null array, which memcpy must not be given.
    if (a != 0)
        memcpy(block, chars, a);
    memcpy(block + a, text, b);
    block[a + b] = 0;
    zq_free(chars);
    chars = block;
}

zq_str& zq_str::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        vprintf(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

// Formats into a growing memory file, then copies the text. The old value stays until then, so an
// argument may point into this string. The buffer is freed on both paths.
zq_str& zq_str::vprintf(const char* format, va_list args) {
    zq_ram_file_class out(nullptr, 0, kPrintfStep);
    try {
        zq_format(&out, format, args);
        // set looks for a terminator, which the formatter's output is given here.
        out.write_8(0);
        set(static_cast<const char*>(out.get_buffer()));
    } catch (...) {
        zq_free(out.get_buffer());
        throw;
    }
    zq_free(out.get_buffer());
    return *this;
}

void zq_str::to_lower() {
    if (chars == nullptr)
        return;
    for (char* p = chars; *p != 0; ++p) {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    }
}

void zq_write_string(const char* text, zq_file* file) {
    int n = zq_strlen(text);
    // A length of 65535 would be read back as the error mark 0xFFFF, so 65534 is the longest text.
    if (n > kMaxFormLength) {
        // The form cannot hold it; writing a cut or wrapped length would
        // corrupt every record after it.
        ZQ_ERROR("write string error");
        return;
    }
    if (file->write_16(static_cast<uint16_t>(n)) != 2) {
        ZQ_ERROR("write string error");
        return;
    }
    // The two length bytes are the whole form of an empty or unset text.
    if (n == 0)
        return;
    if (file->write(text, static_cast<unsigned>(n)) != n) {
        ZQ_ERROR("write string error");
    }
}
