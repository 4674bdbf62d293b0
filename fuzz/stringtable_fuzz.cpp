// Language files come from the user's disk, possibly from anywhere. Any bytes
// load into the 78-entry table without reading or writing outside it, and no
// text is longer than one piece of a line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One in-memory file for the whole run, refilled for every input.
    static const int fd = memfd_create("language.str", MFD_CLOEXEC);
    static char path[64];
    if (fd < 0) {
        std::abort();
    }
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    StringTable table;
    table.alloc(78);
    const int lines = table.load(path);
    if (lines < 0 || static_cast<size_t>(lines) > size) {
        std::abort();
    }
    for (int i = 0; i < 78; ++i) {
        const char* text = table.get(i);
        if (text == nullptr || std::strlen(text) > StringTable::maxLineLength) {
            std::abort();
        }
    }
    if (table.get(78) != nullptr) {
        std::abort();
    }
    return 0;
}
