// What the record, tag and search-tree fuzz targets share: an output sink
// that swallows the readers' messages, the special-tag table set up once, a
// growing memory file to write the read objects back into, the write, read
// back and write again check of a record, whole files for the readers that
// take a path, and a temp directory with data files for the targets that
// resume partial files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/gaps/Gap.h"
#include "client/partial/PartialFile.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace fuzzsupport {

// Swallows the readers' messages: millions of inputs would flood the output.
class QuietUI : public UIInterface {
public:
    void println(const char*, ...) override {}
    void print(const char*, ...) override {}
    void debug(const char*, ...) override {}
    void printFlush(const char*, ...) override {}
};

// Fills the special-tag table and installs the quiet sink, once per process.
inline void setUpOnce() {
    static QuietUI ui;
    static const bool ready = [] {
        initSpecialTags();
        globalUI = &ui;
        return true;
    }();
    (void)ready;
}

// Where targets keep their scratch files: in memory where the machine has
// it, since every state-file save is flushed to its disk.
inline std::string scratchRoot() {
    static const std::string root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return root;
}

// A new directory of the target's own under scratchRoot(), named after it;
// aborts when none can be made.
inline std::string scratchDir(const char* name) {
    std::string pattern = scratchRoot() + "/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// Writes size bytes of data as the whole file at path; false when the file
// cannot be written.
inline bool writeFileBytes(const std::string& path, const void* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// The whole file at path; empty when it cannot be read.
inline std::string readFileBytes(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Makes a directory of the target's own under scratchRoot() the client's
// temp directory, with a data file of 2,000 bytes under each of names, so
// that loads reach their last steps; its path. Once per process. At exit the
// data files and the directory are removed: a target that leaves other files
// there removes them at exit first.
inline std::string makeTempWithData(const char* target, const std::vector<std::string>& names) {
    static std::string dir;
    static std::vector<std::string> files;
    dir = scratchDir(target);
    files = names;
    preferences.setTempDir(dir.c_str());
    const std::string bytes(2000, 'd');
    for (const std::string& name : files) {
        if (!writeFileBytes(dir + "/" + name, bytes.data(), bytes.size()))
            std::abort();
    }
    std::atexit([] {
        for (const std::string& name : files)
            std::remove((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    });
    return dir;
}

// The missing ranges of a loaded partial file, "start-end," each; aborts
// when one does not lie inside the file, which no load may accept.
inline std::string checkedGaps(PartialFile* file) {
    std::string gaps;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(file->getList(), &cursor)) {
        Gap* gap = static_cast<Gap*>(value);
        if (gap->start < 0 || gap->start >= gap->end || gap->end > file->getFileMeta()->getSize())
            std::abort();
        gaps += std::to_string(gap->start) + "-" + std::to_string(gap->end) + ",";
    }
    return gaps;
}

// A growing memory file that frees its block.
struct OutFile {
    zq_ram_file_class file{nullptr, 0, 256};
    ~OutFile() { zq_free(file.get_buffer()); }
    bool same(OutFile& other) {
        return file.size() == other.file.size() &&
               (file.size() == 0 || std::memcmp(file.get_buffer(), other.file.get_buffer(),
                                                static_cast<size_t>(file.size())) == 0);
    }
};

// Writes record in its network or disk form (the network form in exactly
// size() bytes), reads the bytes into back and writes that again: the read
// must take every byte, and both writes must give the same bytes. Anything
// else aborts.
template <class Record>
void roundTrip(Record& record, bool network, Record& back) {
    OutFile first;
    if (!(network ? record.toNetwork(&first.file) : record.toDisk(&first.file))) {
        std::abort();
    }
    if (network && record.size() != first.file.size()) {
        std::abort();
    }
    zq_ram_file_class in(first.file.get_buffer(), static_cast<uint32_t>(first.file.size()), 0);
    bool read = false;
    try {
        read = network ? back.fromNetwork(&in) : back.fromDisk(&in);
    } catch (const zq_err&) {
    }
    if (!read || in.tell() != in.size()) {
        std::abort();
    }
    OutFile second;
    if (!(network ? back.toNetwork(&second.file) : back.toDisk(&second.file)) ||
        !first.same(second)) {
        std::abort();
    }
}

}  // namespace fuzzsupport
