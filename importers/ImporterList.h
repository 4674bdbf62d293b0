// ImporterList: the importer registry, which tags a shared file's record
// with its name, size, type and format. Declared here so that the client can
// call it; the importers themselves come later.
#pragma once

#include "framework/containers/LL.h"

class FileMeta;

class ImporterList {
public:
    ImporterList();
    ~ImporterList();
    ImporterList(const ImporterList&) = delete;
    ImporterList& operator=(const ImporterList&) = delete;

    // Appends the importers, in registry order.
    void registerImporters();
    // Name and Size tags, the first importer's tags, the path; false when
    // the file cannot be opened.
    bool importFile(FileMeta* record, const char* path, const char* name);
    // Size tag, path, file hash and part hashes; false when the file cannot
    // be opened.
    bool hashFile(FileMeta* record, const char* path);

private:
    // Owned importers, in registry order.
    LL importers;
};

extern ImporterList importerList;
