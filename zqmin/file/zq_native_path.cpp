#include <cstring>

#include "zqmin/file/zq_file.h"

namespace {

// Converts path into out (room bytes without the terminator); returns false
// when a byte or a replacement did not fit.
bool convert(const char* path, char* out, int room) {
    int o = 0;
    int i = 0;
    bool fits = true;
    // Drive prefixes of the program's path form name the root or the user
    // area, and only at the start of a path.
    if (strncmp(path, "c:/", 3) == 0) {
        if (o + 1 > room) {
            out[o] = 0;
            return false;
        }
        out[o++] = '/';
        i = 3;
    } else if (strncmp(path, "x:", 2) == 0) {
        if (o + 2 > room) {
            out[o] = 0;
            return false;
        }
        out[o++] = '/';
        out[o++] = 'u';
        i = 2;
    }
    for (; path[i] != 0; ++i) {
        if (o + 1 > room) {
            fits = false;
            break;
        }
        out[o++] = path[i] == '\\' ? '/' : path[i];
    }
    out[o] = 0;
    return fits;
}

}  // namespace

char* zq_native_path(const char* path, char* out, int size) {
    if (out == nullptr || size <= 0)
        return out;
    if (path == nullptr) {
        out[0] = 0;
        return out;
    }
    convert(path, out, size - 1);
    return out;
}

bool zq_native_path_fits(const char* path, char* out, int size) {
    if (out == nullptr || size <= 0)
        return false;
    if (path == nullptr || !convert(path, out, size - 1)) {
        out[0] = 0;
        return false;
    }
    return true;
}
