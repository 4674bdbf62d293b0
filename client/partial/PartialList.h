// PartialList: the description records of unfinished downloads, one file per
// download in the temp directory, so that downloads survive a restart. It is
// filled just before a save (each download adds its record) and emptied by
// it; at start-up it is filled from the description files and emptied by
// handing every record to the download pool. The list owns the records it
// holds.
//
// Description file "<data file name>.met": the byte 0xE0, then the record in
// the file-record disk form.
#pragma once

#include "client/files/FileList.h"

class FileMeta;
class zq_file;

class PartialList : public FileList {
public:
    // The first byte of a description file.
    static constexpr int descriptionMarker = 0xE0;

    PartialList() = default;
    // Deletes every record still held.
    ~PartialList() override;

    // Unlike other record lists, the list is kept as one description file
    // per record in the temp directory: these take that directory.
    // Writes a description file for each record into tempDir (each one
    // replaced whole or not at all), deletes the records and empties the
    // list. Always true.
    bool save(const char* tempDir) override;
    // Appends a record for each description file of tempDir; false when the
    // directory cannot be listed. A damaged file is left on disk, unread.
    bool load(const char* tempDir) override;
    // Hands every record to the download pool, then deletes them and empties
    // the list.
    void resumeAll();

    // Reads one description file's bytes: the record, or null when the file
    // is not one (empty, another first byte: no message) or is damaged (a
    // line naming it, path). The caller owns the record.
    static FileMeta* readDescription(zq_file* file, const char* path);
    // Writes record as its description file in tempDir, replaced whole or
    // not at all; false, with "ERROR: partial info not saved: PATH" (no line
    // end; PATH empty when the record names none), when it was not written.
    static bool saveDescription(const char* tempDir, FileMeta* record);
    // Whether a file of this name in the temp directory is read as a
    // description: "NAME.met".
    static bool isDescriptionName(const char* name);
};
