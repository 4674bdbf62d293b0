// What the record, tag and search-tree fuzz targets share: an output sink
// that swallows the readers' messages, the special-tag table set up once, and
// a growing memory file to write the read objects back into.
#pragma once

#include <cstddef>
#include <cstring>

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

}  // namespace fuzzsupport
