#include "framework/MetaTagFloat.h"

#include <cstdio>
#include <cstring>

#include "zqmin/file/zq_file.h"

char* MetaTagFloat::toString(char* buffer, int length) const {
    // The base library's formatter has no floating-point conversion; six
    // decimals come from the C library.
    if (length > 0) {
        std::snprintf(buffer, static_cast<size_t>(length), "%f", static_cast<double>(held));
    }
    return buffer;
}

bool MetaTagFloat::writeValue(zq_file* file) {
    uint32_t bits;
    std::memcpy(&bits, &held, sizeof bits);
    return file->write_32(bits) == 4;
}

bool MetaTagFloat::readValue(zq_file* file) {
    held = file->read_float();
    return true;
}

int MetaTagFloat::valueSize() const {
    return 4;
}
