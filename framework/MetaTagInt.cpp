/*
 * Holds one signed integer in the tag, stored as four bytes and shown in decimal.
 */
#include "framework/MetaTagInt.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

MetaTagInt::MetaTagInt(const char* name, const int* value)
    : MetaTag(TAG_INT, name), number(value != nullptr ? *value : 0) {}

MetaTagInt::~MetaTagInt() = default;

MetaTag* MetaTagInt::clone() const {
    MetaTagInt* copy = new MetaTagInt(nullptr, &number);
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagInt::value() {
    return &number;
}

void MetaTagInt::setValue(const void* value) {
    if (value != nullptr) {
        number = *static_cast<const int*>(value);
    }
}

char* MetaTagInt::toString(char* buffer, int length) const {
    // The longest value, -2147483648, needs a length of 12 with its terminator.
    return zq_snprintf(buffer, length, "%d", number);
}

bool MetaTagInt::writeValue(zq_file* file) {
    return file->write_32(static_cast<uint32_t>(number)) == 4;
}

bool MetaTagInt::readValue(zq_file* file) {
    // Undoes writeValue's cast: -1 is stored as 0xFFFFFFFF and comes back as -1.
    number = static_cast<int32_t>(file->read_32());
    return true;
}

int MetaTagInt::valueSize() const {
    return 4;
}
