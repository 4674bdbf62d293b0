#include "zqmin/file/zq_save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "zqmin/file/zq_fault_injection.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

// State files are built in memory first; this many bytes per growth step.
constexpr uint32_t kSaveStep = 4096;

bool writeAllTo(int fd, const uint8_t* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        if (zq_fault_due(zq_fault_op::write))
            return false;
        ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool zq_save_file(const char* path, const void* data, unsigned len, int mode) {
    if (path == nullptr || *path == 0)
        return false;
    std::string target(path);
    // Same directory as the target, so the rename never crosses file systems.
    std::string temp = target + ".tmp" + std::to_string(getpid());
    // A leftover temporary of a crashed save would keep its old mode: always
    // create a fresh one, so the mode (under the umask) is the one given.
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;

    bool ok = writeAllTo(fd, static_cast<const uint8_t*>(data), len);
    if (ok)
        ok = !zq_fault_due(zq_fault_op::fsync) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = !zq_fault_due(zq_fault_op::rename) && rename(temp.c_str(), path) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool zq_save_file(const char* path, int mode, const std::function<void(zq_file*)>& writer) {
    zq_ram_file_class out(nullptr, 0, kSaveStep);
    bool ok;
    try {
        writer(&out);
        ok = zq_save_file(path, out.get_buffer(), static_cast<unsigned>(out.size()), mode);
    } catch (...) {
        zq_free(out.get_buffer());
        throw;
    }
    zq_free(out.get_buffer());
    return ok;
}
