// Free string helpers on plain zero-terminated byte arrays. They accept null
// pointers where the program passes unset strings, and their case rules touch
// only the ASCII letters: texts are bytes in no particular character set.
#pragma once

#include <cstdarg>

// Number of bytes before the terminator; 0 for null.
int zq_strlen(const char* s);
// -1, 0 or 1. Null sorts before every text; bytes compare as signed 8-bit values.
int zq_strcmp(const char* a, const char* b);
// As zq_strcmp with each byte first mapped by zq_toupper.
int zq_stricmp(const char* a, const char* b);
// Compares exactly n bytes as signed bytes, not stopping at a terminator.
int zq_strncmp(const char* a, const char* b, int n);
// As zq_strncmp with each byte first mapped by zq_toupper.
int zq_strnicmp(const char* a, const char* b, int n);
// ASCII-only case maps; every other byte is returned unchanged.
int zq_toupper(int c);
int zq_tolower(int c);
// Copies src with its terminator; returns dst.
char* zq_strcpy(char* dst, const char* src);
// Copies at most n - 1 bytes of src and a terminator; with n <= 0 dst is left
// untouched. Returns dst.
char* zq_strncpy(char* dst, const char* src, int n);
// Appends src at dst's terminator; returns dst.
char* zq_strcat(char* dst, const char* src);
// A new copy of s from zq_malloc (free it with zq_free); null for null.
char* zq_strdup(const char* s);
// An optional leading '-', then decimal digits up to the first non-digit. No
// blank and no '+' is skipped. Values beyond 32 bits wrap instead of overflowing.
int zq_atoi(const char* s);
// First occurrence of needle in hay, or null. An empty hay gives null even for
// an empty needle; an empty needle in a non-empty hay gives hay.
const char* zq_strstr(const char* hay, const char* needle);
// As zq_strstr, ignoring ASCII case.
const char* zq_stristr(const char* hay, const char* needle);
// As zq_strstr, lower-casing hay's bytes only (needle must already be lower case).
const char* zq_strstr_lower(const char* hay, const char* needle);
// The tokeniser: copies the next token at or after pos into dst (dst_size
// bytes with the terminator). Returns the position to continue from (> 0),
// -1 when the token ran to the end of src, 0 when no token was found. A
// dst_size below 2 finds no token.
int zq_get_token(const char* src, const char* delimiters, int pos, char* dst, int dst_size);
// Skips CR and LF from *pos, copies the line up to the next CR, LF or
// terminator into dst, stores the stop index in *pos and returns the byte there.
char zq_get_line(char* dst, const char* src, int* pos);
// The base library's formatter into a caller's buffer. zq_sprintf trusts the
// caller to have room; zq_snprintf writes at most n - 1 bytes and a terminator
// (nothing at all for n <= 0). All return buf.
char* zq_sprintf(char* buf, const char* format, ...);
char* zq_snprintf(char* buf, int n, const char* format, ...);
char* zq_vsnprintf(char* buf, int n, const char* format, va_list args);
