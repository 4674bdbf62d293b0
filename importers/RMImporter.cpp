/*
 * Tags video files by extension alone through importByName; the file is never read, so no codec or
 * length tag is added here.
 */
#include "importers/RMImporter.h"

namespace {

const Importer::Extension videoExtensions[] = {
    {".rm", "rm"},     {".mov", "mov"}, {".asf", "asf"}, {".mpg", "mpg"},
    {".mpeg", "mpeg"}, {".m2v", "m2v"}, {".wmv", "wmv"}, {".vcd", "vcd"},
};

}  // namespace

bool RMImporter::import(FileMeta* record, const char* name, const char*, zq_file*) {
    return importByName(record, name, "Video", videoExtensions,
                        sizeof videoExtensions / sizeof videoExtensions[0]);
}
