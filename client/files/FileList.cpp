#include "client/files/FileList.h"

#include "client/files/FileMeta.h"
#include "framework/MD4Hash.h"

namespace {

// Holds a record list's lock for one walk, whatever ends it.
class HeldList {
public:
    explicit HeldList(MetaList* list) : list(list) { list->lock(); }
    ~HeldList() { list->unlock(); }
    HeldList(const HeldList&) = delete;
    HeldList& operator=(const HeldList&) = delete;

private:
    MetaList* list;
};

}  // namespace

FileList::FileList() = default;

FileList::~FileList() = default;

Meta* FileList::newMeta() {
    return new FileMeta();
}

bool FileList::addIfNew(FileMeta* record) {
    if (record == nullptr) {
        return false;
    }
    // The look-up and the append under one hold, so two threads cannot both
    // add the same file.
    HeldList held(this);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        if (static_cast<FileMeta*>(value)->hash == record->hash) {
            return true;
        }
    }
    getList()->addUnlocked(record);
    return false;
}

FileMeta* FileList::find(const MD4Hash& hash) {
    HeldList held(this);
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
    HeldList held(this);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        if (static_cast<FileMeta*>(value)->hash == hash) {
            out->add(value);
        }
    }
}

FileMeta* FileList::findByTimeSizeName(int size, uint32_t time, const char* name) {
    HeldList held(this);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        if (record->matches(size, time, name)) {
            return record;
        }
    }
    return nullptr;
}
