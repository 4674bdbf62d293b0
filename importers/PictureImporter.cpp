/*
 * Judges a picture by its name against a fixed extension table, leaving the open file unread.
 */
#include "importers/PictureImporter.h"

#include "client/files/FileMeta.h"
#include "framework/MetaTagString.h"

namespace {

// The entry count is taken with sizeof, so a new row needs no other change.
const Importer::Extension pictureExtensions[] = {
    {".bmp", "bmp"},
    {".gif", "gif"},
    {".png", "png"},
    {".jpg", "jpeg"},
};

}  // namespace

bool PictureImporter::import(FileMeta* record, const char* name, const char*, zq_file*) {
    if (!importByName(record, name, "Image", pictureExtensions,
                      sizeof pictureExtensions / sizeof pictureExtensions[0])) {
        // False makes ImporterList::importFile rewind the file and ask the next importer.
        return false;
    }
    record->addTag(new MetaTagString("Artist", ""));
    return true;
}
