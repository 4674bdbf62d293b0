// PartialList: the description records of unfinished downloads, read from
// and written into the temp directory. The list owns the records it holds.
#pragma once

#include "client/FileList.h"

class PartialList : public FileList {
public:
    PartialList() = default;
    // Deletes every record still held.
    ~PartialList() override;

    // Unlike other record lists, the list is kept as one description file
    // per record in the temp directory: these take that directory.
    // Writes a description file for each record into tempDir.
    bool save(const char* tempDir) override;
    // Reads the description files of tempDir; false when it cannot be listed.
    bool load(const char* tempDir) override;
    // Hands every record to the download pool, then empties the list.
    void resumeAll();
};
