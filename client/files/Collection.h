// Collection: a file list stored in a collection file together with a record
// of its own that describes the collection (its Name names the collection
// file, its Type is "Col"). Like every file list it does not own its member
// records.
//
// Collection file: the string "collectio2" in the u16-length form (0x0A 0x00
// and the ten letters), the own record in the file-record disk form, then
// the members in the record-list disk form.
#pragma once

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"

class MessageQ;

class Collection : public FileList {
public:
    Collection();
    ~Collection() override;

    // Empties the member list (without deleting the members) and reads the
    // file; false when it cannot be opened or read. Members read before a
    // fault stay on the list.
    bool load(const char* path) override;
    // Writes the collection file through a temporary file renamed over the
    // old one; false (with a debug line on a write error) when it fails, the
    // old file then untouched.
    bool save(const char* path) override;
    // Saves the collection into the incoming directory under its own
    // record's Name (made a safe file name), with Type "Col", then hashes
    // the written file into the own record (Size, path, hash, part hashes).
    // False when the name gives no usable path or the file cannot be hashed.
    bool saveToIncoming();
    // Posts a download (work-queue message 10) of a copy of each member, in
    // list order, to queue (null: the client's work queue): each download
    // owns its record, the collection keeps its own.
    void downloadAll(MessageQ* queue = nullptr);

    FileMeta* getRecord() { return &record; }

private:
    FileMeta record;
};
