#include "zqmin/file/zq_save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "zqmin/file/zq_fault_injection.h"
#include "zqmin/fs/zq_dir_listing.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

// State files are built in memory first; this many bytes per growth step.
constexpr uint32_t kSaveStep = 4096;
// A save writes "<target>.tmp<pid>.<sequence>" and renames it to target.
constexpr const char* kTempMark = ".tmp";

// Whether [p, end) is one or more decimal digits.
bool allDigits(const char* p, const char* end) {
    if (p >= end)
        return false;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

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

// Makes the rename itself durable; a failure here leaves a complete file
// under one of the two names, so it is not reported.
void syncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool zq_save_file(const char* path, const void* data, unsigned len, int mode) {
    if (path == nullptr || *path == 0)
        return false;
    std::string target(path);
    // Same directory as the target, so the rename never crosses file systems.
    // Unique per process and per save, so two saves never share a temporary.
    static std::atomic<unsigned> sequence{0};
    std::string temp =
        target + kTempMark + std::to_string(getpid()) + "." + std::to_string(sequence.fetch_add(1));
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
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    syncDirectoryOf(target);
    return true;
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

bool zq_split_save_temporary(const char* name, std::string* target, std::string* pid) {
    if (name == nullptr)
        return false;
    const char* end = name + std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || !allDigits(dot + 1, end))
        return false;
    // The mark is the last ".tmp" before the digits of the process id.
    const char* mark = nullptr;
    for (const char* p = std::strstr(name, kTempMark); p != nullptr && p < dot;
         p = std::strstr(p + 1, kTempMark))
        mark = p;
    const char* digits = mark != nullptr ? mark + std::strlen(kTempMark) : nullptr;
    if (mark == nullptr || mark == name || !allDigits(digits, dot))
        return false;
    if (target != nullptr)
        target->assign(name, mark);
    if (pid != nullptr)
        pid->assign(digits, dot);
    return true;
}

bool zq_is_save_temporary(const char* name, const char* target) {
    std::string saved;
    return zq_split_save_temporary(name, &saved, nullptr) && (target == nullptr || saved == target);
}

void zq_remove_save_temporaries(std::initializer_list<const char*> paths) {
    std::map<std::string, std::set<std::string>> namesByDirectory;
    for (const char* path : paths) {
        if (path == nullptr || *path == 0)
            continue;
        const std::string whole(path);
        const size_t slash = whole.rfind('/');
        const std::string dir =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
        namesByDirectory[dir].insert(slash == std::string::npos ? whole : whole.substr(slash + 1));
    }
    for (const auto& [dir, names] : namesByDirectory) {
        zq_dir_listing listing;
        if (!zq_list_directory(dir.c_str(), &listing, false))
            continue;
        for (const zq_str& entry : listing.files) {
            std::string target;
            if (zq_split_save_temporary(entry.get(), &target, nullptr) && names.count(target) > 0)
                unlink((dir + "/" + entry.get()).c_str());
        }
    }
}
