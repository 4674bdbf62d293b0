/*
 * Keeps a private copy of a byte block and moves it to and from the tag's byte form. Construction
 * and clone go through setValue, while readValue fills the same two fields itself. blob.bytes
 * points into owned, or is null with length 0, so both must change together.
 */
#include "framework/MetaTagBlob.h"

#include <cstring>

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"
#include "zqmin/zq_error.h"

MetaTagBlob::MetaTagBlob(const char* name, const MetaBlob* value)
    : MetaTag(TAG_BLOB, name), blob{0, nullptr} {
    setValue(value);
}

MetaTagBlob::~MetaTagBlob() = default;

MetaTag* MetaTagBlob::clone() const {
    MetaTagBlob* copy = new MetaTagBlob(nullptr, &blob);
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagBlob::value() {
    return &blob;
}

void MetaTagBlob::setValue(const void* value) {
    const MetaBlob* source = static_cast<const MetaBlob*>(value);
    if (source == nullptr || source->length == 0 || source->bytes == nullptr) {
        owned.reset();
        blob = {0, nullptr};
        return;
    }
    // Copied before the old bytes go, in case value points into them.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[source->length]);
    std::memcpy(bytes.get(), source->bytes, source->length);
    // Assigning owned frees the previous block, so blob's pointer dangles until the next line
    // replaces it.
    owned = std::move(bytes);
    blob = {source->length, owned.get()};
}

char* MetaTagBlob::toString(char* buffer, int length) const {
    return zq_strncpy(buffer, "", length);
}

bool MetaTagBlob::writeValue(zq_file* file) {
    if (file->write_32(blob.length) != 4) {
        return false;
    }
    if (blob.length == 0) {
        return true;
    }
    return file->write(blob.bytes, blob.length) == static_cast<int>(blob.length);
}

bool MetaTagBlob::readValue(zq_file* file) {
    uint32_t length = file->read_32();
    // The length comes from outside: nothing is allocated for bytes the
    // input does not hold.
    if (static_cast<int64_t>(length) > bytesLeft(file)) {
        ZQ_ERROR("readAll error");
        return false;
    }
    // The old value goes first: if readAll raises an error, the tag is left consistently empty and
    // the local holder frees the new buffer.
    owned.reset();
    blob = {0, nullptr};
    if (length == 0) {
        return true;
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
    file->readAll(bytes.get(), length);
    owned = std::move(bytes);
    blob = {length, owned.get()};
    return true;
}

int MetaTagBlob::valueSize() const {
    // Counts the length field too: a three-byte blob takes 4 + 3 = 7 bytes.
    return 4 + static_cast<int>(blob.length);
}
