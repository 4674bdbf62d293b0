/*
 * Holds one digest in the tag, stored as raw bytes and shown as hex text.
 */
#include "framework/MetaTagHash.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

MetaTagHash::MetaTagHash(const char* name, const MD4Hash* value) : MetaTag(TAG_HASH, name) {
    if (value != nullptr) {
        hash.set(value);
    }
}

MetaTagHash::~MetaTagHash() = default;

MetaTag* MetaTagHash::clone() const {
    MetaTagHash* copy = new MetaTagHash(nullptr, &hash);
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagHash::value() {
    return &hash;
}

void MetaTagHash::setValue(const void* value) {
    if (value != nullptr) {
        hash.set(static_cast<const MD4Hash*>(value));
    }
}

char* MetaTagHash::toString(char* buffer, int length) const {
    // The full text needs a length of 33: 32 characters and the terminator.
    return zq_strncpy(buffer, hash.toString().get(), length);
}

bool MetaTagHash::writeValue(zq_file* file) {
    return file->write(hash.bytes, sizeof hash.bytes) == static_cast<int>(sizeof hash.bytes);
}

bool MetaTagHash::readValue(zq_file* file) {
    // Fills the digest in place; if the input ends early, the error reaches readTag, which
    // destroys the tag.
    file->readAll(hash.bytes, sizeof hash.bytes);
    return true;
}

int MetaTagHash::valueSize() const {
    // Must equal the byte count writeValue sends, because size() adds it up.
    return 16;
}
