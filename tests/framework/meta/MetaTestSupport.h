// Helpers of the record tests: memory streams over exact bytes and the bytes
// a writer produced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

// A fixed memory stream over a copy of bytes, for readers.
class ByteReader {
public:
    explicit ByteReader(const std::string& bytes)
        : data(bytes), file(data.data(), static_cast<uint32_t>(data.size()), 0) {}
    zq_file* operator->() { return &file; }
    zq_file* get() { return &file; }
    int position() { return file.tell(); }

private:
    std::string data;
    zq_ram_file_class file;
};

// Runs write on a growing memory stream and returns the bytes it wrote;
// ok receives write's result.
inline std::string written(const std::function<bool(zq_file*)>& write, bool* ok = nullptr) {
    zq_ram_file_class file(nullptr, 0, 512);
    bool result = write(&file);
    if (ok != nullptr) {
        *ok = result;
    }
    std::string out;
    if (file.get_buffer() != nullptr) {
        out.assign(static_cast<const char*>(file.get_buffer()), static_cast<size_t>(file.size()));
        zq_free(file.get_buffer());
    }
    return out;
}
