/*
 * Holds one boolean in the tag and converts it to and from a single byte or a word of text.
 */
#include "framework/MetaTagBool.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

MetaTagBool::MetaTagBool(const char* name, const bool* value)
    : MetaTag(TAG_BOOL, name), flag(value != nullptr ? *value : false) {}

MetaTagBool::~MetaTagBool() = default;

MetaTag* MetaTagBool::clone() const {
    MetaTagBool* copy = new MetaTagBool(nullptr, &flag);
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagBool::value() {
    return &flag;
}

void MetaTagBool::setValue(const void* value) {
    // Null leaves the flag as it was, whereas the constructor turns null into false.
    if (value != nullptr) {
        flag = *static_cast<const bool*>(value);
    }
}

char* MetaTagBool::toString(char* buffer, int length) const {
    return zq_strncpy(buffer, flag ? "true" : "false", length);
}

bool MetaTagBool::writeValue(zq_file* file) {
    return file->write_8(flag ? 1 : 0) == 1;
}

bool MetaTagBool::readValue(zq_file* file) {
    // A stored 2 becomes true here, so writing the tag back can change that byte.
    flag = file->read_8() != 0;
    return true;
}

int MetaTagBool::valueSize() const {
    return 1;
}
