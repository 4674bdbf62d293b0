// The console file: diagnostics of the base library and some console texts
// reach the user through it, on the same descriptor as standard output.
#pragma once

#include "zqmin/file/zq_file.h"

class zq_debug_file_class : public zq_file {
public:
    // Reads standard input through the C library's buffered stream.
    int read(void* buffer, unsigned length) override;
    // Flushes stdout first so that text printed through it keeps its call
    // order, then writes all bytes to descriptor 1 (resuming short writes).
    int write(const void* buffer, unsigned length) override;
    int seek(unsigned) override { return 0; }
    int size() override { return 0; }
    int tell() override { return 0; }
};
