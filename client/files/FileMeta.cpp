/*
 * Reads, writes and copies a file record by handling the file's own fields first and leaving the
 * tags to Meta. Each reader takes the fields in exactly the order its writer puts them, so a
 * change to one side needs the same change to the other. Library errors raised on the way are
 * caught in these four methods and become false. The part hashes are heap copies owned by the
 * record, made in addPartHash and deleted in clearPartHashes.
 */
#include "client/files/FileMeta.h"

#include <cstring>

#include "framework/Serializable.h"
#include "framework/SpecialTagTable.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

namespace {
// The u16 count in front of the part hashes.
constexpr int maxPartHashes = 0xFFFF;
constexpr int digestSize = 16;
}  // namespace

FileMeta::FileMeta() = default;

FileMeta::FileMeta(const FileMeta* other) {
    if (other == nullptr) {
        return;
    }
    copy(other);
    // copy leaves the file time alone, so a full copy has to take it separately.
    fileTime = other->fileTime;
}

FileMeta::~FileMeta() {
    // The list holds untyped pointers, so the digests must be deleted here as MD4Hash.
    clearPartHashes();
}

bool FileMeta::toNetwork(zq_file* file) {
    try {
        if (file->write(hash.bytes, digestSize) != digestSize)
            return false;
        // Two reserved fields, always 0.
        if (file->write_32(0) != 4)
            return false;
        if (file->write_16(0) != 2)
            return false;
        return Meta::toNetwork(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool FileMeta::fromNetwork(zq_file* file) {
    try {
        file->readAll(hash.bytes, digestSize);
        // These six bytes are read just to reach the tags; their values are ignored.
        file->read_32();
        file->read_16();
        return Meta::fromNetwork(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool FileMeta::toDisk(zq_file* file) {
    try {
        if (file->write_32(fileTime) != 4)
            return false;
        if (file->write(hash.bytes, digestSize) != digestSize)
            return false;
        if (!writePartHashes(file))
            return false;
        return Meta::toDisk(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool FileMeta::fromDisk(zq_file* file) {
    try {
        fileTime = file->read_32();
        file->readAll(hash.bytes, digestSize);
        readPartHashes(file);
        return Meta::fromDisk(file);
    } catch (const zq_err&) {
        return false;
    }
}

int FileMeta::size() {
    // The header is 16 + 4 + 2 bytes. Part hashes are not counted, as the network form lacks them;
    // partHashesSize gives their disk size.
    return Meta::size() + networkHeaderSize;
}

void FileMeta::copy(const Meta* other) {
    // Copying a record onto itself would empty its part hashes below before they could be read.
    if (other == nullptr || other == this) {
        return;
    }
    Meta::copy(other);
    // Only a file record has file fields to take; of any other record the
    // tags are all there is.
    if (other->kind() != KIND_FILE) {
        return;
    }
    const FileMeta* file = static_cast<const FileMeta*>(other);
    path = file->path;
    hash.set(&file->hash);
    // Replaced, not appended: a record copied onto twice must not end up
    // with two sets of parts.
    clearPartHashes();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(const_cast<LL*>(&file->partHashes), &cursor)) {
        addPartHash(*static_cast<MD4Hash*>(value));
    }
}

bool FileMeta::writePartHashes(zq_file* file) {
    const int n = partHashes.count();
    // Refused rather than cut to 16 bits: 65,536 digests would be written as a count of 0, and a
    // reader would take the digests for tags.
    if (n > maxPartHashes) {
        return false;
    }
    if (file->write_16(static_cast<uint16_t>(n)) != 2) {
        return false;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&partHashes, &cursor)) {
        if (file->write(static_cast<MD4Hash*>(value)->bytes, digestSize) != digestSize) {
            return false;
        }
    }
    return true;
}

void FileMeta::readPartHashes(zq_file* file) {
    clearPartHashes();
    const int n = file->read_16();
    // A count the stream cannot hold is refused before anything is made.
    if (static_cast<int64_t>(n) * digestSize > Serializable::bytesLeft(file)) {
        // The raised error ends in fromDisk's catch, so no tags are read from the wrong position.
        ZQ_ERROR("part hash count past the end");
        return;
    }
    for (int i = 0; i < n; i++) {
        MD4Hash digest;
        file->readAll(digest.bytes, digestSize);
        addPartHash(digest);
    }
}

int FileMeta::partHashesSize() {
    // Three digests take 2 + 48 = 50 bytes.
    return 2 + digestSize * partHashes.count();
}

void FileMeta::clearPartHashes() {
    // removeAt gives null once the list is empty, which ends the loop and leaves the list ready to
    // be filled again by copy or readPartHashes.
    while (void* value = partHashes.removeAt(0)) {
        delete static_cast<MD4Hash*>(value);
    }
}

void FileMeta::addPartHash(const MD4Hash& digest) {
    // The list gets its own copy, so callers may pass a local, as readPartHashes does.
    MD4Hash* copy = new MD4Hash();
    copy->set(&digest);
    partHashes.add(copy);
}

const char* FileMeta::getName() {
    return getSpecialString(ST_NAME);
}

int FileMeta::getSize() {
    return getSpecialInt(ST_SIZE);
}

void FileMeta::setName(const char* name) {
    setSpecialTag(ST_NAME, name);
}

bool FileMeta::matches(int size, uint32_t time, const char* name) {
    // The numbers are compared first, which spares most records the tag text. A record without a
    // Size tag counts as size 0.
    if (fileTime != time || getSize() != size) {
        return false;
    }
    const char* own = getName();
    // A missing name on either side is no match, even when both are missing; the null tests also
    // protect strcmp.
    return own != nullptr && name != nullptr && std::strcmp(own, name) == 0;
}

zq_str safeBaseName(const char* name, int room) {
    // The room can run out when the directory path is long: saveToIncoming has 4 bytes left for a
    // 250-byte directory and none for 254, and gives up on the empty name.
    if (room <= 0)
        return zq_str("");
    zq_str safe(name != nullptr ? name : "");
    for (int i = 0; i < safe.length(); i++) {
        // Unsigned, because bytes from 0x80 up could otherwise be negative, fall below 0x20 and be
        // replaced, which would ruin UTF-8 names.
        unsigned char c = static_cast<unsigned char>(*safe.at(i));
        // Each bad byte is replaced by one other, so the length stays the same: "../a" becomes
        // ".._a".
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            *safe.at(i) = '_';
    }
    if (safe == "" || safe == "." || safe == "..")
        safe = "_";
    if (safe.length() > room)
        safe = zq_str(safe.get(), room);
    return safe;
}
