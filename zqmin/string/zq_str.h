// zq_str: an owned, zero-terminated byte string. A null array is the unset
// string, distinct from the empty string. Its string form in files and
// messages is a 16-bit little-endian length and the bytes; the length 0xFFFF
// marks an error, so the form holds 0 to 65534 bytes.
#pragma once

#include <cstdarg>

#include "zqmin/string/zq_string.h"

class zq_file;

class zq_str {
public:
    // The empty string (an own array holding only the terminator).
    zq_str();
    // A copy of text; null gives the unset string.
    zq_str(const char* text);
    // At most the first n characters of text (fewer if it ends earlier).
    zq_str(const char* text, int n);
    zq_str(const zq_str& other);
    // Reads one string in the string form; raises "read string error" on the
    // length 0xFFFF and "readAll error" when the file runs dry.
    explicit zq_str(zq_file* file);
    // Reads exactly n bytes with one read call; raises "read string error"
    // (leaving the string unset) when fewer arrive.
    zq_str(zq_file* file, int n);
    ~zq_str();

    zq_str& operator=(const zq_str& other) { return copy_from(other); }
    zq_str& operator=(const char* text) { return set(text); }

    // Replace the value with a copy (null makes the string unset).
    zq_str& set(const char* text);
    zq_str& copy_from(const zq_str& other);
    // Appends text; does nothing for null. An unset string becomes text.
    void append(const char* text);
    // Formats with the base library's formatter and stores the result.
    zq_str& printf(const char* format, ...);
    zq_str& vprintf(const char* format, va_list args);
    // ASCII 'A'..'Z' to lower case in place; other bytes unchanged.
    void to_lower();

    bool operator==(const zq_str& other) const { return zq_strcmp(chars, other.chars) == 0; }
    bool operator!=(const zq_str& other) const { return zq_strcmp(chars, other.chars) != 0; }
    bool operator==(const char* text) const { return zq_strcmp(chars, text) == 0; }
    bool operator!=(const char* text) const { return zq_strcmp(chars, text) != 0; }

    // The characters; null when unset.
    const char* get() const { return chars; }
    char* get() { return chars; }
    operator const char*() const { return chars; }
    // The character at index (no bounds check).
    char* at(int index) { return chars + index; }
    const char* at(int index) const { return chars + index; }
    bool is_unset() const { return chars == nullptr; }
    int length() const { return zq_strlen(chars); }

private:
    char* chars;
};

// Writes text in the string form; an unset text is written as length 0. A
// text of 65535 bytes or more cannot be held by the form: it raises
// "write string error" and writes nothing. A short write raises the same.
void zq_write_string(const char* text, zq_file* file);
