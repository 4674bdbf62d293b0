/*
 * Helpers for importers that go by file name: a case-blind suffix test, a table search built on
 * it, and the tagging step that follows a match. They keep no state, and the record is touched
 * only once an entry has been found.
 */
#include "importers/Importer.h"

#include <cstring>

#include "client/files/FileMeta.h"
#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"

namespace {

// Bytes outside A to Z pass through unchanged, whatever the locale.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool Importer::hasExtension(const char* name, const char* extension) {
    if (name == nullptr || extension == nullptr) {
        return false;
    }
    const size_t nameLength = std::strlen(name);
    const size_t extensionLength = std::strlen(extension);
    // A name that is only the extension (".mp3") names no file of the kind.
    if (nameLength <= extensionLength) {
        return false;
    }
    // The length test above keeps this subtraction from wrapping. For "Song.MP3" and ".mp3" the
    // tail starts at 8 - 4 = 4.
    const char* tail = name + (nameLength - extensionLength);
    for (size_t i = 0; i < extensionLength; i++) {
        if (lowerAscii(tail[i]) != lowerAscii(extension[i])) {
            return false;
        }
    }
    return true;
}

const Importer::Extension* Importer::findExtension(const char* name, const Extension* table,
                                                   int count) {
    for (int i = 0; i < count; i++) {
        if (hasExtension(name, table[i].extension)) {
            // Points into the caller's table, which must outlive the use of the result.
            return &table[i];
        }
    }
    return nullptr;
}

void Importer::addTypeAndFormat(FileMeta* record, const char* type, const char* format) {
    record->addTag(MetaTag::makeSpecialTag(ST_TYPE, type));
    record->addTag(MetaTag::makeSpecialTag(ST_FORMAT, format));
}

bool Importer::importByName(FileMeta* record, const char* name, const char* type,
                            const Extension* table, int count) {
    const Extension* found = findExtension(name, table, count);
    if (found == nullptr) {
        return false;
    }
    addTypeAndFormat(record, type, found->format);
    return true;
}
