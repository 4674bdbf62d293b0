#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_unix_file_class.h"
#include "zqmin/fs/zq_file_status.h"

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

zq_file* zq_open_regular_file(const char* path, zq_file_status* status) {
    if (path == nullptr)
        return nullptr;
    // Without O_NONBLOCK a FIFO with no writer blocks the open for ever; no
    // controlling terminal is taken either.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    const bool examined = fstat(fd, &st) == 0;
    if (examined && status != nullptr) {
        status->modified = static_cast<int>(st.st_mtime);
        status->accessed = static_cast<int>(st.st_atime);
        status->changed = static_cast<int>(st.st_ctime);
        status->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
        status->is_regular = S_ISREG(st.st_mode) ? 1 : 0;
        status->is_link = 0;
        status->size = static_cast<int32_t>(st.st_size);
        status->size64 = static_cast<int64_t>(st.st_size);
        status->device = static_cast<uint64_t>(st.st_dev);
        status->inode = static_cast<uint64_t>(st.st_ino);
    }
    // The kind is judged on what was opened, not on a name that may have
    // been swapped since it was looked at.
    if (!examined || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Reads of a regular file wait for the disk as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return new zq_unix_file_class(fd);
}
