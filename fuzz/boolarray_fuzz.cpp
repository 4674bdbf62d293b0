// Bit arrays in their stored form come from peers (file-status maps). A read
// either stays within the bytes or raises zq_err, and what it read writes back
// to exactly the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/containers/BoolArray.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    BoolArray bits;
    try {
        bits.fromFile(&in);
    } catch (const zq_err&) {
        return 0;
    }
    const int consumed = in.tell();
    if (bits.diskSize() != consumed) {
        std::abort();
    }
    zq_ram_file_class out(nullptr, 0, 256);
    if (!bits.toFile(&out) || out.size() != consumed ||
        std::memcmp(out.get_buffer(), data, static_cast<size_t>(consumed)) != 0) {
        std::abort();
    }
    zq_free(out.get_buffer());
    for (int i = -1; i <= bits.size(); ++i) {
        bits.set(i, !bits.get(i));
    }
    return 0;
}
