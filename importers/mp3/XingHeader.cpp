#include "importers/mp3/XingHeader.h"

#include <cstring>

namespace {

uint32_t bigEndian32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

}  // namespace

bool XingHeader::read(const uint8_t* bytes, int length) {
    frames = -1;
    if (length < readSize || std::memcmp(bytes, "Xing", 4) != 0) {
        return false;
    }
    if ((bigEndian32(bytes + 4) & 1) == 0) {
        return false;
    }
    const uint32_t count = bigEndian32(bytes + 8);
    // A count beyond the int range is no frame count a real file can have;
    // as a negative number it would turn every derived value upside down.
    if (count > 0x7FFFFFFFu) {
        return false;
    }
    frames = static_cast<int>(count);
    return true;
}
