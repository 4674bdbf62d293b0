// Strings in the 16-bit-length form read from outside bytes, followed by the
// little-endian helpers, must either read within the bytes or raise zq_err.
#include <cstddef>
#include <cstdint>

#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    try {
        while (in.tell() < in.size()) {
            zq_str s(&in);
            in.read_32();
            in.read_float();
        }
    } catch (const zq_err&) {
    }
    return 0;
}
