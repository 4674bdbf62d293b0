#include "importers/ColImporter.h"

#include <cstring>

#include "client/files/FileMeta.h"
#include "zqmin/file/zq_file.h"

namespace {

const char collectionHeader[ColImporter::headerSize + 1] =
    "\x0A\x00"
    "collectio2";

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
    if (!record->fromDisk(file)) {
        record->hash = MD4Hash();
    }
    return true;
}
