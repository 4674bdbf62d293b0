// What the file record and collection tests share: hashes counting up from a
// first byte, as a hash and as its sixteen bytes.
#pragma once

#include <cstdint>
#include <string>

#include "framework/MD4Hash.h"

namespace filestest {

inline MD4Hash hashOf(uint8_t first) {
    MD4Hash h;
    for (int i = 0; i < 16; i++)
        h.bytes[i] = uint8_t(first + i);
    return h;
}
inline std::string hashBytes(uint8_t first) {
    MD4Hash h = hashOf(first);
    return std::string(reinterpret_cast<char*>(h.bytes), 16);
}

}  // namespace filestest
