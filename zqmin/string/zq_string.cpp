/*
 * Basic routines on zero-terminated byte strings: comparing, searching, copying, splitting and
 * formatting. The compares and searches share three templates that take a byte mapping, so case
 * handling lives in the mapping alone. Case changes cover ASCII letters only and do not depend on
 * the locale. The formatting functions write through a memory file laid over the caller's buffer
 * and add the terminator themselves.
 */
#include "zqmin/string/zq_string.h"

#include <cstdint>
#include <cstring>

#include "zqmin/file/zq_format.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

int sign(int d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Fixes the order of bytes above 127 whether or not plain char is signed: 0xE9 counts as -23 and
// sorts before 'a'.
int signedByte(char c) {
    return static_cast<int8_t>(c);
}

// Upper-cased, then as a signed byte, as both case-insensitive compares use.
int upperByte(char c) {
    return static_cast<int8_t>(zq_toupper(static_cast<unsigned char>(c)));
}

// Null equals null and sorts before any string, even the empty one. The end tests come before the
// byte compare, so "ab" sorts before "ab" followed by 0xE9 although that byte is negative.
template <typename Map>
int compare(const char* a, const char* b, Map map) {
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    for (;; ++a, ++b) {
        if (*a == 0)
            return *b == 0 ? 0 : -1;
        if (*b == 0)
            return 1;
        int d = map(*a) - map(*b);
        if (d != 0)
            return sign(d);
    }
}

// A zero byte does not end this compare and null is not checked: both sides need n readable bytes,
// or a difference before that. With n of 0 or less the result is 0 and nothing is read.
template <typename Map>
int compareN(const char* a, const char* b, int n, Map map) {
    for (int i = 0; i < n; ++i) {
        int d = map(a[i]) - map(b[i]);
        if (d != 0)
            return sign(d);
    }
    return 0;
}

// An empty needle matches at the start of a non-empty hay, but an empty hay gives null for every
// needle, since the outer loop never runs.
template <typename MapHay, typename MapNeedle>
const char* search(const char* hay, const char* needle, MapHay mapHay, MapNeedle mapNeedle) {
    if (hay == nullptr || needle == nullptr)
        return nullptr;
    for (const char* start = hay; *start != 0; ++start) {
        const char* h = start;
        const char* n = needle;
        for (;; ++h, ++n) {
            if (*n == 0)
                return start;
            // No later start can match once hay has run out.
            if (*h == 0)
                return nullptr;
            if (mapHay(*h) != mapNeedle(*n))
                break;
        }
    }
    return nullptr;
}

bool isDelimiter(char c, const char* delimiters) {
    // strchr also finds the terminator, so without this test the end of the text would count as a
    // delimiter.
    if (c == 0 || delimiters == nullptr)
        return false;
    return strchr(delimiters, c) != nullptr;
}

}  // namespace

int zq_strlen(const char* s) {
    return s == nullptr ? 0 : static_cast<int>(strlen(s));
}

int zq_strcmp(const char* a, const char* b) {
    return compare(a, b, signedByte);
}

int zq_stricmp(const char* a, const char* b) {
    return compare(a, b, upperByte);
}

int zq_strncmp(const char* a, const char* b, int n) {
    return compareN(a, b, n, signedByte);
}

int zq_strnicmp(const char* a, const char* b, int n) {
    return compareN(a, b, n, upperByte);
}

int zq_toupper(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

int zq_tolower(int c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

char* zq_strcpy(char* dst, const char* src) {
    size_t n = strlen(src);
    // memmove lets the two ranges overlap, as when a text is shifted within its own buffer; n + 1
    // includes the terminator.
    memmove(dst, src, n + 1);
    return dst;
}

// Copies at most n - 1 characters and terminates the result whenever n is positive. The rest of
// dst is not filled with zeros, and a null src gives an empty string.
char* zq_strncpy(char* dst, const char* src, int n) {
    if (n <= 0 || dst == nullptr)
        return dst;
    int i = 0;
    if (src != nullptr) {
        for (; i < n - 1 && src[i] != 0; ++i)
            dst[i] = src[i];
    }
    dst[i] = 0;
    return dst;
}

char* zq_strcat(char* dst, const char* src) {
    zq_strcpy(dst + strlen(dst), src);
    return dst;
}

// The copy comes from zq_malloc, so the caller has to release it with zq_free.
char* zq_strdup(const char* s) {
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s);
    char* copy = static_cast<char*>(zq_malloc(n + 1));
    memcpy(copy, s, n + 1);
    return copy;
}

// Leading spaces and a plus sign are not skipped: " 7" gives 0. Reading stops at the first other
// character, and large values wrap: "4294967297" gives 1.
int zq_atoi(const char* s) {
    if (s == nullptr)
        return 0;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    // Unsigned arithmetic wraps where a signed int would overflow.
    uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        value = value * 10u + static_cast<uint32_t>(*s - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

const char* zq_strstr(const char* hay, const char* needle) {
    return search(hay, needle, signedByte, signedByte);
}

const char* zq_stristr(const char* hay, const char* needle) {
    return search(hay, needle, upperByte, upperByte);
}

// Only hay is lowered, so a needle containing an upper-case letter never matches.
const char* zq_strstr_lower(const char* hay, const char* needle) {
    return search(
        hay, needle, [](char c) { return zq_tolower(static_cast<unsigned char>(c)); },
        [](char c) { return static_cast<int>(static_cast<unsigned char>(c)); });
}

// Returns the position to pass next, -1 when the token ends the text, or 0 when there is none.
// With "a,b" and ",", position 0 gives "a" and 1; position 1 skips the comma and gives "b" and -1.
// A text with only delimiters left gives 0 and leaves dst alone.
int zq_get_token(const char* src, const char* delimiters, int pos, char* dst, int dst_size) {
    // Room for at least one byte and the terminator, or no token at all.
    if (pos < 0 || src == nullptr || dst == nullptr || dst_size < 2)
        return 0;
    while (isDelimiter(src[pos], delimiters)) {
        ++pos;
        if (src[pos] == 0)
            return 0;
    }
    int copied = 0;
    for (;;) {
        if (src[pos] == 0) {
            dst[copied] = 0;
            return -1;
        }
        // A token too long for dst is cut, and the next call continues with its remainder.
        if (copied == dst_size - 1) {
            dst[copied] = 0;
            return pos;
        }
        dst[copied++] = src[pos++];
        if (isDelimiter(src[pos], delimiters)) {
            dst[copied] = 0;
            return pos;
        }
    }
}

// Skips line ends first, so blank lines never show up. The result is the character that stopped
// the copy, 0 at the end of the text, and a last line can come with that 0. dst needs room for the
// longest line, as no size is passed.
char zq_get_line(char* dst, const char* src, int* pos) {
    int p = *pos;
    while (src[p] == '\r' || src[p] == '\n')
        ++p;
    int n = 0;
    while (src[p] != 0 && src[p] != '\r' && src[p] != '\n')
        dst[n++] = src[p++];
    dst[n] = 0;
    *pos = p;
    return src[p];
}

char* zq_vsnprintf(char* buf, int n, const char* format, va_list args) {
    if (buf == nullptr || n <= 0)
        return buf;
    // Fixed memory file over n - 1 bytes: output beyond it is dropped.
    zq_ram_file_class out(buf, static_cast<uint32_t>(n - 1), 0);
    zq_format(&out, format, args);
    // The file covers n - 1 bytes, which leaves this last position free for the terminator.
    buf[out.tell()] = 0;
    return buf;
}

char* zq_snprintf(char* buf, int n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zq_vsnprintf(buf, n, format, args);
    va_end(args);
    return buf;
}

char* zq_sprintf(char* buf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The caller guarantees room; the largest block a memory file can describe.
    zq_ram_file_class out(buf, 0x7FFFFFFFu, 0);
    zq_format(&out, format, args);
    buf[out.tell()] = 0;
    va_end(args);
    return buf;
}
