#include "importers/ColImporter.h"

#include <cstring>

#include "client/files/FileMeta.h"
#include "framework/SpecialTagTable.h"
#include "zqmin/file/zq_file.h"

namespace {

const char collectionHeader[ColImporter::headerSize + 1] =
    "\x0A\x00"
    "collectio2";

// The type of a collection whose own record names none.
const char collectionType[] = "Col";

}  // namespace

bool ColImporter::import(FileMeta* record, const char*, const char*, zq_file* file) {
    unsigned char header[headerSize];
    int got = 0;
    // A short read is not the end of the file: gather the whole header.
    while (got < headerSize) {
        const int n = file->read(header + got, static_cast<unsigned>(headerSize - got));
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    if (std::memcmp(header, collectionHeader, headerSize) != 0) {
        return false;
    }
    // What the file says of itself only describes it: the hash, part hashes,
    // size and time the record already holds are those of the bytes on disk,
    // so a file cannot be offered as another one by writing its hash inside.
    FileMeta own;
    if (!own.fromDisk(file)) {
        // A damaged collection is still a file of its own bytes.
        return true;
    }
    const char* name = own.getSpecialString(ST_NAME);
    if (name != nullptr && name[0] != '\0') {
        record->setName(name);
    }
    const char* type = own.getSpecialString(ST_TYPE);
    record->setSpecialTag(ST_TYPE, type != nullptr && type[0] != '\0' ? type : collectionType);
    return true;
}
