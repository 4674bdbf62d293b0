#include "framework/Serializable.h"

#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "framework/containers/LLsafe.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

namespace {

// The plain walk: the count, then each element; stops at the first element
// that fails. The base library's error goes to the caller.
bool writeAll(zq_file* file, LL* list, bool network) {
    if (file->write_32(static_cast<uint32_t>(list->count())) != 4) {
        return false;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        Serializable* element = static_cast<Serializable*>(value);
        bool ok = network ? element->toNetwork(file) : element->toDisk(file);
        if (!ok) {
            globalUI->print("ERROR: Serializable::saveList()\n");
            return false;
        }
    }
    return true;
}

// The locked walk: the list's lock from the first byte to the last; an
// element that fails is noted and the walk goes on; the base library's error
// ends the walk with false.
bool writeAllLocked(zq_file* file, LLsafe* list, bool network) {
    LLsafe::Held held(list);
    bool ok = true;
    try {
        if (file->write_32(static_cast<uint32_t>(list->countUnlocked())) != 4) {
            ok = false;
        }
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(list, &cursor)) {
            Serializable* element = static_cast<Serializable*>(value);
            bool written = network ? element->toNetwork(file) : element->toDisk(file);
            if (!written) {
                globalUI->print("ERROR: Serializable::saveList()\n");
                ok = false;
            }
        }
    } catch (const zq_err&) {
        ok = false;
    }
    return ok;
}

}  // namespace

bool Serializable::saveList(zq_file* file, LLsafe* list) {
    return writeAllLocked(file, list, false);
}

bool Serializable::saveList(zq_file* file, LL* list) {
    return writeAll(file, list, false);
}

bool Serializable::saveNetworkList(zq_file* file, LLsafe* list) {
    return writeAllLocked(file, list, true);
}

bool Serializable::saveNetworkList(zq_file* file, LL* list) {
    return writeAll(file, list, true);
}

int Serializable::listSize(LL* list) {
    int total = 4;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        total += static_cast<Serializable*>(value)->size();
    }
    return total;
}

int64_t Serializable::bytesLeft(zq_file* file) {
    int64_t left = static_cast<int64_t>(file->size()) - file->tell();
    return left > 0 ? left : 0;
}
