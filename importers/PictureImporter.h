// PictureImporter: pictures, recognised by their name alone.
#pragma once

#include "importers/Importer.h"

class PictureImporter : public Importer {
public:
    // ".bmp", ".gif", ".png", ".jpg": Type "Image", the Format of the
    // extension ("jpeg" for ".jpg") and an empty "Artist" tag.
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;
};
