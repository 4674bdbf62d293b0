// FileList: a locked list of file records (the known files of "known.met",
// the shared files, the published files, search results, a friend's file
// list). Like every record list it does not own its records; "known.met" is
// its disk form. Every lookup holds the list's lock for its walk.
#pragma once

#include <cstdint>

#include "framework/MetaList.h"

class FileMeta;
class LL;
class MD4Hash;

class FileList : public MetaList {
public:
    FileList();
    ~FileList() override;

    // A new, empty FileMeta.
    Meta* newMeta() override;
    // When a record with record's hash is already on the list: true, nothing
    // added. Otherwise appends record and returns false.
    virtual bool addIfNew(FileMeta* record);

    // The first record whose file hash equals hash, or null.
    FileMeta* find(const MD4Hash& hash);
    // Appends every record with that hash to out.
    void findAll(const MD4Hash& hash, LL* out);
    // The first record whose file time, Size tag and Name tag (exactly) are
    // time, size and name; null when none.
    FileMeta* findByTimeSizeName(int size, uint32_t time, const char* name);
};
