// ColImporter: collection files, recognised by their first 12 bytes (the
// string "collectio2" in its 16-bit-length form), whatever their name.
#pragma once

#include "importers/Importer.h"

class ColImporter : public Importer {
public:
    // Length of the collection header: 0x0A 0x00 and "collectio2".
    static constexpr int headerSize = 12;

    // When the file starts with the collection header the result is true and
    // the record takes the Name and Type of the collection's own record read
    // from the rest of the file (Type "Col" when it names none). Its hash,
    // part hashes, Size and time stay those computed from the file; an own
    // record that does not read whole adds nothing.
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;
};
