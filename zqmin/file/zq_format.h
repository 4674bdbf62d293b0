// The base library's own printf-style formatter. It knows a small set of
// conversions: %% %c %d %i %u %o %x %p %s %S (zq_str*) %I (zq_printable*);
// flags, widths, precisions and length modifiers are skipped and have no
// effect, and any other letter prints nothing and takes no argument. Texts
// that need widths or floats use the C library's formatting instead. Text
// from outside is never a format: print it through "%s".
#pragma once

#include <cstdarg>

class zq_file;

// Formats onto file; returns tell() after the output minus tell() before.
int zq_format(zq_file* file, const char* format, va_list args);
int zq_file_printf(zq_file* file, const char* format, ...);
