#include "importers/ImporterList.h"

#include <cstdint>
#include <memory>

#include "client/files/FileMeta.h"
#include "framework/MD4Hash.h"
#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "importers/AVIImporter.h"
#include "importers/AppImporter.h"
#include "importers/ColImporter.h"
#include "importers/PictureImporter.h"
#include "importers/RMImporter.h"
#include "importers/mp3/MP3Importer.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/zq_error.h"

ImporterList importerList;

namespace {

// Sizes and positions in records and messages are 32-bit signed: a file of
// 2^31 bytes or more cannot be described, so it is not shared.
constexpr int64_t largestSharedSize = INT32_MAX;

// Opens path for reading and finds its size; null when it cannot be opened.
// The path is a local one, taken as the file system named it, and only a
// regular file is opened (the open never waits on a FIFO or a device). A
// file too large to share prints one line and also gives null.
std::unique_ptr<zq_file> openShared(const char* path, int* size) {
    zq_file_status status;
    std::unique_ptr<zq_file> file(zq_open_regular_file(path, &status));
    if (!file) {
        return nullptr;
    }
    // The descriptor's own size is cut to 32 bits; the status keeps all 64.
    if (status.size64 > largestSharedSize) {
        globalUI->println("Not shared (2 GB or more): %s", path);
        return nullptr;
    }
    const int end = file->size();
    if (end < 0) {
        return nullptr;
    }
    *size = end;
    return file;
}

}  // namespace

ImporterList::ImporterList() = default;

ImporterList::~ImporterList() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&importers, &cursor)) {
        delete static_cast<Importer*>(value);
    }
    importers.clear();
}

void ImporterList::registerImporters() {
    importers.add(new MP3Importer());
    importers.add(new AVIImporter());
    importers.add(new PictureImporter());
    importers.add(new RMImporter());
    importers.add(new AppImporter());
    importers.add(new ColImporter());
}

bool ImporterList::importFile(FileMeta* record, const char* path, const char* name) {
    int size = 0;
    std::unique_ptr<zq_file> file = openShared(path, &size);
    if (!file) {
        return false;
    }
    record->addTag(MetaTag::makeSpecialTag(ST_NAME, name));
    record->addTag(MetaTag::makeSpecialTag(ST_SIZE, &size));
    try {
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&importers, &cursor)) {
            file->seek(0);
            if (static_cast<Importer*>(value)->import(record, name, path, file.get())) {
                break;
            }
        }
    } catch (const zq_err&) {
        // A damaged file: the record keeps what was added so far.
        globalUI->debug("Exception in import\n");
    }
    file.reset();
    record->setPath(path);
    return true;
}

bool ImporterList::hashFile(FileMeta* record, const char* path) {
    int size = 0;
    std::unique_ptr<zq_file> file = openShared(path, &size);
    if (!file) {
        return false;
    }
    record->addTag(MetaTag::makeSpecialTag(ST_SIZE, &size));
    record->setPath(path);
    LL parts;
    MD4Hash digest;
    // The bytes hashed are those of the file just opened and measured.
    file->seek(0);
    const bool hashed =
        digest.hashFile(file.get(), MD4Hash::blocksPerPart, &parts, [] { return true; });
    file.reset();
    if (hashed) {
        record->hash.set(&digest);
        record->clearPartHashes();
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&parts, &cursor)) {
        MD4Hash* part = static_cast<MD4Hash*>(value);
        if (hashed) {
            record->addPartHash(*part);
        }
        delete part;
    }
    return hashed;
}
