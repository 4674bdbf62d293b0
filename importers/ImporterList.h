// ImporterList: the importer registry, which tags a shared file's record
// with its name and size and, through the first importer that recognises the
// file, its type, format and descriptive tags.
#pragma once

#include "framework/containers/LL.h"

class FileMeta;

class ImporterList {
public:
    ImporterList();
    // Deletes every importer.
    ~ImporterList();
    ImporterList(const ImporterList&) = delete;
    ImporterList& operator=(const ImporterList&) = delete;

    // Appends the MP3, AVI, picture, other-video, program and collection
    // importers, in that order. Called once while the client starts.
    void registerImporters();
    // Appends the tags Name (name) and Size, asks each importer in order
    // (from position 0 of the file each time) until one recognises the file,
    // and sets the record's path. False, with nothing added, when the file
    // cannot be opened or is too large to share (one printed line); true
    // otherwise, also when no importer recognised the file or an importer
    // failed with an error (reported in verbose mode).
    bool importFile(FileMeta* record, const char* path, const char* name);
    // Appends the Size tag, sets the path and computes the file hash and part
    // hashes into the record. False when the file cannot be opened, is too
    // large to share or cannot be read whole.
    bool hashFile(FileMeta* record, const char* path);

    // The importers (Importer*, owned), in registry order.
    LL* getImporters() { return &importers; }

private:
    LL importers;
};

extern ImporterList importerList;
