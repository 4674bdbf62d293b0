#include "client/app/DataDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

DataDirLock::~DataDirLock() {
    if (fd >= 0)
        ::close(fd);
}

DataDirLock::Result DataDirLock::take(const char* directory) {
    if (fd >= 0)
        return TAKEN;
    std::string path = directory != nullptr && directory[0] != '\0' ? directory : ".";
    path += '/';
    path += fileName;
    // Opening an existing lock file changes neither its bytes nor its times.
    // Close-on-exec: a program the client starts must not keep the lock.
    const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (opened < 0)
        return FAILED;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(opened);
        return reason == EWOULDBLOCK ? IN_USE : FAILED;
    }
    fd = opened;
    return TAKEN;
}
