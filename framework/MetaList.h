// MetaList: a locked list of records that makes its own element class. The
// list does not own its records: its owner empties it with deleteAll when
// the records are its to free. Disk form: the byte 0x0E, the u32 record
// count, then each record's disk form; network form: the count and each
// record's network form.
#pragma once

#include "framework/Serializable.h"
#include "framework/containers/LLsafe.h"

class LL;
class Meta;
class Search;
class zq_file;

class MetaList : public Serializable {
public:
    MetaList();
    MetaList(const MetaList&) = delete;
    MetaList& operator=(const MetaList&) = delete;
    // Frees the list, not the records.
    ~MetaList() override;

    // Both writers hold the list's lock from the first byte to the last.
    bool toNetwork(zq_file* file) override;
    // Appends the records read (the list is not emptied first).
    bool fromNetwork(zq_file* file) override;
    bool toDisk(zq_file* file) override;
    // Appends the records read; a first byte other than 0x0E reads nothing.
    bool fromDisk(zq_file* file) override;
    // 4 plus the network sizes of the records; walks without the lock.
    int size() override;

    // A new, empty record of the list's element class.
    virtual Meta* newMeta();
    // Reads the file in its disk form through a buffered file; false when it
    // cannot be opened or read. Records read before a failure stay.
    virtual bool load(const char* path);
    // The same for a state file the next save writes back whole: also false
    // when bytes are left after the list (a count cut short, or one with its
    // top bit set, would otherwise read as fewer records and the save would
    // drop the rest without a word).
    bool loadWhole(const char* path);
    // Writes the disk form to a temporary file beside path, fsyncs it and
    // renames it over path; false when anything fails, path then untouched.
    // path is taken in the program's path form, as load takes it, and a path
    // too long for load to open is refused.
    virtual bool save(const char* path);
    // Null does nothing. Otherwise empties this list (without deleting its
    // records) and appends a copy (newMeta, then its copy) of each of other's
    // records. Holds this list's lock, then other's.
    virtual void copy(const MetaList* other);
    // Removes from this list every record that is also in other (the same
    // object). Holds other's lock, and this list's while it removes.
    virtual void removeAll(MetaList* other);

    // Locked one-step operations.
    void add(Meta* meta);
    // Unlinks the first occurrence without deleting it.
    void remove(Meta* meta);
    // The i-th record (from 0) or null.
    Meta* get(int index);
    int count();
    // Appends every element of a plain list of records.
    void addList(LL* list);
    // Empties the list without deleting the records.
    void clear();
    // Deletes every record and empties the list, under the lock.
    void deleteAll();
    // Appends other's records (the same objects) under this list's lock;
    // other is read without its lock.
    void addAll(MetaList* other);

    // The list's mutex (not recursive): hold it while walking getList() with
    // the unlocked operations.
    void lock() ZQ_ACQUIRE(getList()->capability());
    void unlock() ZQ_RELEASE(getList()->capability());
    LLsafe* getList() { return &list; }

    // Under the lock, "\nMeta (<index>)" and the record's lines per record.
    void print();
    // Under this list's lock, appends to result (locked add) every record that
    // search matches, the same objects, stopping after max matches (max <= 0:
    // no limit). result must be another list.
    void search(Search* search, MetaList* result, int max);

private:
    // The common reading of both forms after the marker: count, then records,
    // appended one by one. The base library's error in the count is left to
    // the caller.
    bool readRecords(zq_file* file, bool network);
    // load and loadWhole: the file's disk form, with whole, to its last byte.
    bool readFile(const char* path, bool whole);

    // Meta pointers, not owned.
    mutable LLsafe list;
};
