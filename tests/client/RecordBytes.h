// Exact byte forms for record tests: the tag forms written out by hand, and
// memory streams to write records into and read them from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace recordbytes {

inline std::string u16(unsigned v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string u32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                       char((v >> 24) & 0xFF)};
}
inline std::string f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
}
inline std::string str(const std::string& s) {
    return u16(unsigned(s.size())) + s;
}
// Named tags (type byte, name in the string form, value).
inline std::string strTag(const std::string& name, const std::string& value) {
    return "\x02" + str(name) + str(value);
}
inline std::string intTag(const std::string& name, int32_t value) {
    return "\x03" + str(name) + u32(uint32_t(value));
}
inline std::string floatTag(const std::string& name, float value) {
    return "\x04" + str(name) + f32(value);
}
// Special tags are named by their one code byte.
inline std::string specialStr(int code, const std::string& value) {
    return strTag(std::string(1, char(code)), value);
}
inline std::string specialInt(int code, int32_t value) {
    return intTag(std::string(1, char(code)), value);
}

// A growing memory stream that frees its block.
class Sink : public zq_ram_file_class {
public:
    Sink() : zq_ram_file_class(nullptr, 0, 512) {}
    ~Sink() override { zq_free(get_buffer()); }
    std::string bytes() { return std::string(static_cast<char*>(get_buffer()), size_t(tell())); }
};

// A fixed memory stream over a copy of bytes.
class Source : public zq_ram_file_class {
public:
    explicit Source(const std::string& bytes) : zq_ram_file_class(nullptr, 0, 0), data(bytes) {
        set_buffer(data.empty() ? nullptr : &data[0], uint32_t(data.size()), 0);
    }

private:
    std::string data;
};

}  // namespace recordbytes
