// AppImporter: programs, archives and disc images, recognised by their name
// alone.
#pragma once

#include "importers/Importer.h"

class AppImporter : public Importer {
public:
    // ".exe", ".zip", ".rar", ".ace", ".sit", ".iso": Type "Pro" and the
    // Format of the extension.
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;
};
