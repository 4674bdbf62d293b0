/*
 * Reads the console through the buffered stdin stream but writes straight to descriptor 1, looping
 * until the whole buffer is out or a write fails.
 */
#include "zqmin/file/zq_debug_file_class.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

int zq_debug_file_class::read(void* buffer, unsigned length) {
    return static_cast<int>(fread(buffer, 1, length, stdin));
}

int zq_debug_file_class::write(const void* buffer, unsigned length) {
    // Text printed through stdout before this call must reach the descriptor first.
    fflush(stdout);
    const char* p = static_cast<const char*>(buffer);
    unsigned done = 0;
    while (done < length) {
        ssize_t n = ::write(1, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Failing after 10 of 30 bytes returns 10; failing before the first byte returns -1.
        if (n <= 0)
            return done == 0 ? -1 : static_cast<int>(done);
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}
