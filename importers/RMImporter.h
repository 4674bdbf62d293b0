// RMImporter: video files other than AVI, recognised by their name alone.
#pragma once

#include "importers/Importer.h"

class RMImporter : public Importer {
public:
    // ".rm", ".mov", ".asf", ".mpg", ".mpeg", ".m2v", ".wmv", ".vcd": Type
    // "Video" and the Format of the extension.
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;
};
