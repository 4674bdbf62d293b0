/*
 * Holds one float in the tag, stored bit for bit and shown as decimal text.
 */
#include "framework/MetaTagFloat.h"

#include <cstdio>
#include <cstring>

#include "zqmin/file/zq_file.h"

MetaTagFloat::MetaTagFloat(const char* name, const float* value)
    : MetaTag(TAG_FLOAT, name), number(value != nullptr ? *value : 0.0f) {}

MetaTagFloat::~MetaTagFloat() = default;

MetaTag* MetaTagFloat::clone() const {
    MetaTagFloat* copy = new MetaTagFloat(nullptr, &number);
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagFloat::value() {
    return &number;
}

void MetaTagFloat::setValue(const void* value) {
    if (value != nullptr) {
        number = *static_cast<const float*>(value);
    }
}

char* MetaTagFloat::toString(char* buffer, int length) const {
    // The base library's formatter has no floating-point conversion; six
    // decimals come from the C library.
    if (length > 0) {
        std::snprintf(buffer, static_cast<size_t>(length), "%f", static_cast<double>(number));
    }
    return buffer;
}

bool MetaTagFloat::writeValue(zq_file* file) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0 goes out as 0x3F800000, where a
    // plain cast would give 1.
    std::memcpy(&bits, &number, sizeof bits);
    return file->write_32(bits) == 4;
}

bool MetaTagFloat::readValue(zq_file* file) {
    number = file->read_float();
    return true;
}

int MetaTagFloat::valueSize() const {
    return 4;
}
