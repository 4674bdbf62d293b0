/*
 * Matches the name against a fixed extension table through importByName; the contents are not
 * read, so a renamed file is tagged by its new extension.
 */
#include "importers/AppImporter.h"

namespace {

const Importer::Extension programExtensions[] = {
    {".exe", "exe"}, {".zip", "zip"}, {".rar", "rar"},
    {".ace", "ace"}, {".sit", "sit"}, {".iso", "iso"},
};

}  // namespace

bool AppImporter::import(FileMeta* record, const char* name, const char*, zq_file*) {
    return importByName(record, name, "Pro", programExtensions,
                        sizeof programExtensions / sizeof programExtensions[0]);
}
