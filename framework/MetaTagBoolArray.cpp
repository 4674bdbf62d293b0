/*
 * Wraps a bit array as a tag value, leaving copying, the stored form and its size to BoolArray.
 */
#include "framework/MetaTagBoolArray.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

MetaTagBoolArray::MetaTagBoolArray(const char* name, const BoolArray* value)
    : MetaTag(TAG_BOOLARRAY, name) {
    // Null is kept away from copy here, while setValue passes it on to clear the bits.
    if (value != nullptr) {
        bits.copy(value);
    }
}

MetaTagBoolArray::~MetaTagBoolArray() = default;

MetaTag* MetaTagBoolArray::clone() const {
    MetaTagBoolArray* copy = new MetaTagBoolArray(nullptr, &bits);
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagBoolArray::value() {
    return &bits;
}

void MetaTagBoolArray::setValue(const void* value) {
    bits.copy(static_cast<const BoolArray*>(value));
}

char* MetaTagBoolArray::toString(char* buffer, int length) const {
    return zq_strncpy(buffer, "", length);
}

bool MetaTagBoolArray::writeValue(zq_file* file) {
    return bits.toFile(file);
}

bool MetaTagBoolArray::readValue(zq_file* file) {
    // At most 65,535 bits, 8 KiB: the stored count is 16 bits wide.
    bits.fromFile(file);
    return true;
}

int MetaTagBoolArray::valueSize() const {
    // Ten bits take 2 + (10/8 + 1) = 4 bytes; an empty array takes 2.
    return bits.diskSize();
}
