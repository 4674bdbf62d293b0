#include <fcntl.h>

#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_unix_file_class.h"

namespace {

// The longest converted path an open accepts, with its terminator.
constexpr int kPathBuffer = 256;

}  // namespace

zq_file* zq_open_file(const char* name, int flags) {
    if (name == nullptr)
        return nullptr;
    int bits = 0;
    if (flags & ZQ_APPEND)
        bits = O_APPEND;
    if (flags & ZQ_TRUNCATE)
        bits = O_TRUNC;
    bits |= O_CREAT;

    int mode;
    if (flags & ZQ_WRITE) {
        mode = ((flags & ZQ_READ) ? O_RDWR : O_WRONLY) | bits;
    } else if (flags & ZQ_READ) {
        mode = O_RDONLY;
    } else {
        // Emptying a file that is opened for neither reading nor writing
        // would only destroy it.
        if (flags & ZQ_TRUNCATE)
            return nullptr;
        mode = O_RDONLY | bits;
    }

    char path[kPathBuffer];
    // A cut path would name another file.
    if (!zq_native_path_fits(name, path, kPathBuffer))
        return nullptr;
    int fd = open(path, mode | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return new zq_unix_file_class(fd);
}
