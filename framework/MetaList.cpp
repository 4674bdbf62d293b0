#include "framework/MetaList.h"

#include <memory>

#include "framework/Meta.h"
#include "framework/Search.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/memory/zq_buffered_file_class.h"
#include "zqmin/zq_error.h"

namespace {

// The disk form's first byte.
constexpr uint8_t listMarker = 0x0E;
// Every record form ends with a record's tags, at least their u32 count: a
// record count beyond the input's bytes divided by this cannot be real.
constexpr int minRecordSize = 4;
// The read buffer in front of a list file.
constexpr uint32_t fileBufferSize = 64 * 1024;
// New state files: read and write for everyone the umask allows.
constexpr int listFileMode = 0666;
// The longest converted path a list file may have, with its terminator, as
// for every file the lists open.
constexpr int pathBufferSize = 256;

}  // namespace

MetaList::MetaList() = default;

MetaList::~MetaList() = default;

bool MetaList::toNetwork(zq_file* file) {
    return Serializable::saveNetworkList(file, &list);
}

bool MetaList::fromNetwork(zq_file* file) {
    try {
        return readRecords(file, true);
    } catch (const zq_err&) {
        return false;
    }
}

bool MetaList::toDisk(zq_file* file) {
    if (file->write_8(listMarker) != 1) {
        return false;
    }
    return Serializable::saveList(file, &list);
}

bool MetaList::fromDisk(zq_file* file) {
    if (file->read_8() != listMarker) {
        return false;
    }
    return readRecords(file, false);
}

int MetaList::size() {
    return Serializable::listSize(&list);
}

Meta* MetaList::newMeta() {
    return new Meta();
}

bool MetaList::load(const char* path) {
    return readFile(path, false);
}

bool MetaList::loadWhole(const char* path) {
    return readFile(path, true);
}

bool MetaList::readFile(const char* path, bool whole) {
    zq_file* opened = zq_open_file(path, ZQ_READ);
    if (opened == nullptr) {
        return false;
    }
    // One system call per buffer instead of one per byte of every field.
    zq_buffered_file_class file(opened, fileBufferSize, 0);
    try {
        return fromDisk(&file) && (!whole || bytesLeft(&file) == 0);
    } catch (const zq_err&) {
        return false;
    }
}

bool MetaList::save(const char* path) {
    // The same path form as load reads: a list saved where load cannot find
    // it, or under a cut name, would be lost at the next start.
    char native[pathBufferSize];
    if (path == nullptr || !zq_native_path_fits(path, native, pathBufferSize)) {
        return false;
    }
    bool written = false;
    try {
        bool saved = zq_save_file(native, listFileMode, [&](zq_file* file) {
            written = toDisk(file);
            if (!written) {
                // Keeps the previous file: an incomplete list is never saved.
                throw zq_err(zq_str("record list not written"));
            }
        });
        return saved && written;
    } catch (const zq_err&) {
        return false;
    }
}

void MetaList::copy(const MetaList* other) {
    // A list copied onto itself would lock its own mutex twice.
    if (other == nullptr || other == this) {
        return;
    }
    LLsafe::Held mine(&list);
    LLsafe::Held theirs(&other->list);
    list.clearUnlocked();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&other->list, &cursor)) {
        Meta* meta = newMeta();
        meta->copy(static_cast<Meta*>(value));
        list.addUnlocked(meta);
    }
}

void MetaList::removeAll(MetaList* other) {
    if (other == nullptr) {
        return;
    }
    if (other == this) {
        clear();
        return;
    }
    LLsafe::Held theirs(&other->list);
    LLsafe::Held mine(&list);
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        if (other->list.contains(value)) {
            cursor = list.removeNext(before);
        } else {
            before = cursor;
        }
    }
}

void MetaList::add(Meta* meta) {
    list.add(meta);
}

void MetaList::remove(Meta* meta) {
    list.remove(meta);
}

Meta* MetaList::get(int index) {
    return static_cast<Meta*>(list.get(index));
}

int MetaList::count() {
    return list.count();
}

void MetaList::addList(LL* other) {
    list.addList(other);
}

void MetaList::clear() {
    list.clear();
}

void MetaList::deleteAll() {
    LLsafe::Held held(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        delete static_cast<Meta*>(value);
    }
    list.clearUnlocked();
}

void MetaList::addAll(MetaList* other) {
    if (other != nullptr) {
        list.addList(&other->list);
    }
}

void MetaList::lock() {
    getList()->lock();
}

void MetaList::unlock() {
    getList()->unlock();
}

void MetaList::print() {
    LLsafe::Held held(&list);
    int index = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        globalUI->println("\nMeta (%d)", index++);
        static_cast<Meta*>(value)->print();
    }
}

void MetaList::search(Search* search, MetaList* result, int max) {
    // Appending to the list being walked would take its mutex twice.
    if (search == nullptr || result == nullptr || result == this) {
        return;
    }
    LLsafe::Held held(&list);
    int found = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        Meta* meta = static_cast<Meta*>(value);
        if (!search->match(meta)) {
            continue;
        }
        result->add(meta);
        found++;
        if (max > 0 && found >= max) {
            break;
        }
    }
}

bool MetaList::readRecords(zq_file* file, bool network) {
    int32_t count = static_cast<int32_t>(file->read_32());
    // A count of 0, or one with its top bit set, reads no record.
    if (count > 0 && count > bytesLeft(file) / minRecordSize) {
        if (network) {
            globalUI->debug("ERROR: MetaList::fromNetwork()\n");
        } else {
            globalUI->print("ERROR: MetaList::fromDisk()\n");
        }
        return false;
    }
    for (int32_t i = 0; i < count; i++) {
        std::unique_ptr<Meta> meta(newMeta());
        bool ok;
        if (network) {
            // A base library error anywhere in the network form ends the
            // read without a message; the record is dropped.
            ok = meta->fromNetwork(file);
        } else {
            try {
                ok = meta->fromDisk(file);
            } catch (const zq_err&) {
                ok = false;
            }
        }
        if (!ok) {
            globalUI->debug("meta #:%d, n=%d\n", count, i);
            if (network) {
                globalUI->debug("ERROR: MetaList::fromNetwork()\n");
            } else {
                globalUI->print("ERROR: MetaList::fromDisk()\n");
            }
            return false;
        }
        list.add(meta.release());
    }
    return true;
}
