// ColImporter: collection files, recognised by their first 12 bytes (the
// string "collectio2" in its 16-bit-length form), whatever their name.
#pragma once

#include "importers/Importer.h"

class ColImporter : public Importer {
public:
    // Length of the collection header: 0x0A 0x00 and "collectio2".
    static constexpr int headerSize = 12;

    // When the file starts with the collection header, the record reads the
    // collection's own record (file time, hash, part hashes, tags) from the
    // rest of the file and the result is true. A record that does not read
    // whole keeps a zero hash, so that the file is not shared with what a
    // damaged collection left in it.
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;
};
