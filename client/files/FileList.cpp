/*
 * Looks up file records by hash, or by time, size and name, by walking the list from the front, so
 * the earliest match wins. The Held guard keeps the lock until each method returns, early returns
 * included. Results are the listed records themselves, not copies, and stay owned by whoever owned
 * them before.
 */
#include "client/files/FileList.h"

#include "client/files/FileMeta.h"
#include "framework/MD4Hash.h"

FileList::FileList() = default;

FileList::~FileList() = default;

Meta* FileList::newMeta() {
    return new FileMeta();
}

// A null record also gives false although nothing is added. On true the list has not taken the
// caller's record.
bool FileList::addIfNew(FileMeta* record) {
    if (record == nullptr) {
        return false;
    }
    // The look-up and the append under one hold, so two threads cannot both
    // add the same file.
    LLsafe::Held held(getList());
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        // Only the hash counts, so two records whose hash is still all zero pass for the same
        // file.
        if (static_cast<FileMeta*>(value)->hash == record->hash) {
            return true;
        }
    }
    getList()->addUnlocked(record);
    return false;
}

FileMeta* FileList::find(const MD4Hash& hash) {
    LLsafe::Held held(getList());
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        if (record->hash == hash) {
            return record;
        }
    }
    return nullptr;
}

void FileList::findAll(const MD4Hash& hash, LL* out) {
    if (out == nullptr) {
        return;
    }
    LLsafe::Held held(getList());
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        if (static_cast<FileMeta*>(value)->hash == hash) {
            // Adds to what out already holds; the same record is then on both lists, so neither
            // may delete it on its own.
            out->add(value);
        }
    }
}

FileMeta* FileList::findByTimeSizeName(int size, uint32_t time, const char* name) {
    LLsafe::Held held(getList());
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        if (record->matches(size, time, name)) {
            return record;
        }
    }
    return nullptr;
}
