// Importer: one kind of shared file that the importer registry recognises.
// An importer decides from a file's name, and for some kinds from its
// contents, whether the file is its kind, and then tags the file's record
// with its type, format and descriptive tags.
#pragma once

class FileMeta;
class zq_file;

class Importer {
public:
    Importer() = default;
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;
    virtual ~Importer() = default;

    // record: the record being built; name: the file's name without
    // directories; path: its full path; file: the file opened for reading,
    // at position 0. True when the file is this importer's kind and the
    // record has been tagged; false leaves the record unchanged.
    virtual bool import(FileMeta* record, const char* name, const char* path, zq_file* file) = 0;

    // True when name is strictly longer than extension and ends with it,
    // ASCII letter case ignored.
    static bool hasExtension(const char* name, const char* extension);

    // One extension an importer recognises by name, and the Format text it
    // gives.
    struct Extension {
        const char* extension;
        const char* format;
    };

protected:
    // The first entry of table (count entries, tried in order) whose
    // extension name has; null when none.
    static const Extension* findExtension(const char* name, const Extension* table, int count);
    // Appends the special tags Type and Format, in that order.
    static void addTypeAndFormat(FileMeta* record, const char* type, const char* format);
    // A name-only import: the first matching extension of table decides;
    // tags Type and its Format. False when no extension matches.
    static bool importByName(FileMeta* record, const char* name, const char* type,
                             const Extension* table, int count);
};
