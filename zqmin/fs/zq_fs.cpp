#include "zqmin/fs/zq_fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zqmin/file/zq_file.h"

namespace {

// The longest path the current directory and full paths may have.
constexpr size_t kMaxPath = 4095;
// The buffer in which a path to delete is converted to the platform's form.
constexpr int kNativePathBuffer = 256;
// Reported when the file system cannot be examined: large enough that no
// download is refused for want of space it cannot measure.
constexpr uint64_t kUnknownFreeSpace = 0xFFFEFF0001ULL;

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

void fill_status(const struct stat& st, zq_file_status* out) {
    out->modified = static_cast<int>(st.st_mtime);
    out->accessed = static_cast<int>(st.st_atime);
    out->changed = static_cast<int>(st.st_ctime);
    out->size = static_cast<int32_t>(st.st_size);
    out->size64 = static_cast<int64_t>(st.st_size);
    out->is_regular = S_ISREG(st.st_mode) ? 1 : 0;
    out->device = static_cast<uint64_t>(st.st_dev);
    out->inode = static_cast<uint64_t>(st.st_ino);
}

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// The part of s from index on, without the separator it may start with.
std::string rest_after(const std::string& s, size_t index) {
    if (index < s.size() && is_separator(s[index]))
        index++;
    return index < s.size() ? s.substr(index) : std::string();
}

// Whether index ends a name in s: at the end or at a separator.
bool at_name_end(const std::string& s, size_t index) {
    return index == s.size() || is_separator(s[index]);
}

}  // namespace

bool zq_get_file_status(const char* path, zq_file_status* out) {
    out->is_directory = 0;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return false;
    fill_status(st, out);
    // The type, not the permission: an unreadable directory is a directory.
    out->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    return true;
}

bool zq_get_link_status(const char* path, zq_file_status* out) {
    out->is_directory = 0;
    out->is_regular = 0;
    out->is_link = 0;
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0)
        return false;
    fill_status(st, out);
    out->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    out->is_link = S_ISLNK(st.st_mode) ? 1 : 0;
    return true;
}

bool zq_list_directory(const char* path, zq_dir_listing* out, bool with_status) {
    if (path == nullptr)
        return false;
    std::unique_ptr<DIR, dir_closer> dir(opendir(path));
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir.get()))
        names.emplace_back(entry->d_name);
    dir.reset();

    for (const std::string& name : names) {
        std::string full = std::string(path) + "/" + name;
        struct stat st;
        // The entry itself decides: a link to a directory is no directory of
        // this one, so that a walk never follows it into a loop.
        bool known = lstat(full.c_str(), &st) == 0;
        if (known && S_ISDIR(st.st_mode)) {
            out->subdirectories.emplace_back(name.c_str());
            continue;
        }
        // The status of a link is that of the file it names, when it names one.
        if (known && S_ISLNK(st.st_mode))
            known = stat(full.c_str(), &st) == 0;
        out->files.emplace_back(name.c_str());
        if (with_status) {
            // An entry whose status cannot be read (a dangling link) keeps
            // zero times and size.
            zq_file_status status;
            if (known)
                fill_status(st, &status);
            out->statuses.push_back(status);
        }
    }
    return true;
}

bool zq_make_directory(const char* path) {
    return path != nullptr && mkdir(path, 0777) == 0;
}

bool zq_make_path(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return false;
    size_t length = strlen(path);
    for (size_t i = 1; i <= length; i++) {
        if (i < length && !is_separator(path[i]))
            continue;
        // The leading part up to and including this separator.
        std::string part(path, i < length ? i + 1 : length);
        zq_file_status status;
        if (zq_get_file_status(part.c_str(), &status)) {
            if (!status.is_directory)
                return false;
            continue;
        }
        if (!zq_make_directory(part.c_str())) {
            // Another thread may have made it in the meantime.
            if (errno != EEXIST || !zq_get_file_status(part.c_str(), &status) ||
                !status.is_directory)
                return false;
        }
    }
    return true;
}

bool zq_delete_file(const char* path) {
    char native[kNativePathBuffer];
    if (path == nullptr || !zq_native_path_fits(path, native, sizeof native))
        return false;
    return unlink(native) == 0;
}

bool zq_get_current_directory(zq_str* out) {
    char buffer[kMaxPath + 1];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        out->set("");
        return false;
    }
    out->set(buffer);
    return true;
}

bool zq_change_directory(const char* path) {
    return path != nullptr && chdir(path) == 0;
}

bool zq_full_path(const char* path, zq_str* out) {
    std::unique_ptr<char, decltype(&free)> resolved(
        path == nullptr ? nullptr : realpath(path, nullptr), &free);
    if (!resolved || strlen(resolved.get()) > kMaxPath) {
        out->set("");
        return false;
    }
    out->set(resolved.get());
    return true;
}

void zq_relative_path(const char* path, zq_str* out) {
    zq_str full;
    zq_str here;
    if (!zq_full_path(path, &full) || !zq_full_path(".", &here)) {
        // Nothing to relate it to: the path stays as given.
        out->set(path);
        return;
    }
    std::string p(full.get());
    std::string c(here.get());
    bool p_drive = p.size() > 1 && p[1] == ':';
    bool c_drive = c.size() > 1 && c[1] == ':';
    if (p_drive != c_drive || (p_drive && p[0] != c[0])) {
        out->set(p.c_str());
        return;
    }
    size_t n = 0;
    while (n < p.size() && n < c.size() && zq_unify_separator(p[n]) == zq_unify_separator(c[n]))
        n++;
    // Shared bytes that end inside a name ("/data/ab" and "/data/ac") share
    // only the directories before it.
    if (!at_name_end(p, n) || !at_name_end(c, n)) {
        while (n > 0 && !is_separator(p[n - 1]))
            n--;
    }
    std::string p_rest = rest_after(p, n);
    std::string c_rest = rest_after(c, n);
    std::string result;
    if (!c_rest.empty()) {
        result = "../";
        for (char ch : c_rest) {
            if (is_separator(ch))
                result += "../";
        }
        result += p_rest;
    } else {
        // The path is the current directory itself.
        result = p_rest.empty() ? "." : p_rest;
    }
    out->set(result.c_str());
}

bool zq_split_path(const char* path, zq_str* directory, zq_str* name, zq_str* extension) {
    std::string s(path == nullptr ? "" : path);
    size_t separator = std::string::npos;
    for (size_t i = 0; i < s.size(); i++) {
        if (is_separator(s[i]))
            separator = i;
    }
    size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot < name_start)
        dot = std::string::npos;
    size_t name_end = dot == std::string::npos ? s.size() : dot;
    // Built before any output is written: an output may be the path itself.
    std::string d = separator == std::string::npos ? std::string() : s.substr(0, separator);
    std::string n = s.substr(name_start, name_end - name_start);
    std::string e = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    if (dot != std::string::npos && extension != nullptr)
        extension->set(e.c_str());
    if (separator != std::string::npos && directory != nullptr)
        directory->set(d.c_str());
    if (name != nullptr)
        name->set(n.c_str());
    return true;
}

char zq_unify_separator(char c) {
    return c == '\\' ? '/' : c;
}

void zq_sort_listing(zq_dir_listing* listing, int key) {
    size_t count = listing->statuses.size();
    if (count < 2 || count != listing->files.size())
        return;
    int32_t zq_file_status::*field = nullptr;
    switch (key) {
        case ZQ_SORT_MODIFIED:
            field = &zq_file_status::modified;
            break;
        case ZQ_SORT_ACCESSED:
            field = &zq_file_status::accessed;
            break;
        case ZQ_SORT_CHANGED:
            field = &zq_file_status::changed;
            break;
        case ZQ_SORT_SIZE:
            field = &zq_file_status::size;
            break;
        default:
            return;
    }
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return listing->statuses[a].*field < listing->statuses[b].*field;
    });
    std::vector<zq_str> files;
    std::vector<zq_file_status> statuses;
    files.reserve(count);
    statuses.reserve(count);
    for (size_t i : order) {
        files.push_back(listing->files[i]);
        statuses.push_back(listing->statuses[i]);
    }
    listing->files.swap(files);
    listing->statuses.swap(statuses);
}

uint64_t zq_get_free_space(const char* path) {
    struct statvfs fs;
    if (path == nullptr || statvfs(path, &fs) != 0)
        return kUnknownFreeSpace;
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}
