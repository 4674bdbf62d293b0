/*
 * Keeps the shared directory names in order, in memory, and moves them to and from the share file.
 * Public methods take the mutex once and then use the Locked helpers, which must not take it
 * again. load appends to what is there while replace starts from nothing, and both finish by
 * adding the incoming directory if they did not come across it. Changes reach the disk only
 * through save.
 */
#include "client/share/ShareList.h"

#include <memory>

#include "client/settings/Preferences.h"
#include "framework/Serializable.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/memory/zq_buffered_file_class.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/zq_error.h"

namespace {
// New state files: read and write for everyone the umask allows.
constexpr int shareFileMode = 0666;
// The read buffer in front of "share.dat".
constexpr uint32_t readBufferSize = 4096;
}  // namespace

ShareList::ShareList() = default;

ShareList::~ShareList() {
    clear();
}

// The local copy keeps the incoming directory's text alive while the other overload reads it.
void ShareList::load() {
    zq_str incoming = preferences.getIncomingDir();
    load(preferences.getSharePath(), incoming.get());
}

// Names are added as read, without the duplicate check of addLocked, and after those already held;
// a caller that wants the file's names alone clears the list first.
void ShareList::load(const char* path, const char* incomingDir) {
    zq_lock lock(&mutex);
    bool incomingSeen = false;
    zq_file* opened = path != nullptr ? zq_open_file(path, ZQ_READ) : nullptr;
    if (opened != nullptr) {
        zq_buffered_file_class file(opened, readBufferSize, 0);
        try {
            // A name is at least its u16 length: the loop ends exactly at the
            // file's end, and a name cut short raises the reader's error.
            while (file.tell() < file.size()) {
                // The constructor reads the name from the file. If it raises, the language frees
                // the allocation and nothing has been added, so the names read earlier stay whole.
                zq_str* name = new zq_str(&file);
                if (name->is_unset()) {
                    // The error hook reported the bad length without raising.
                    delete name;
                    globalUI->debug("Error loading shared directory list.\n");
                    break;
                }
                names.add(name);
                if (incomingDir != nullptr && *name == incomingDir) {
                    incomingSeen = true;
                }
            }
        } catch (const zq_err&) {
            globalUI->debug("Error loading shared directory list.\n");
        }
    }
    // Reached after a missing, damaged or complete file alike; an empty incoming directory is not
    // added.
    if (!incomingSeen && incomingDir != nullptr && incomingDir[0] != '\0') {
        names.add(new zq_str(incomingDir));
    }
}

bool ShareList::save() {
    return save(preferences.getSharePath());
}

// A null path fails without a debug line. A false result and a raised error both fall through to
// the one debug line at the end. The names are written under the mutex, so the file holds one
// consistent state of the list.
bool ShareList::save(const char* path) {
    zq_lock lock(&mutex);
    if (path == nullptr) {
        return false;
    }
    try {
        bool saved = zq_save_file(path, shareFileMode, [&](zq_file* file) {
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(&names, &cursor)) {
                zq_write_string(static_cast<zq_str*>(value)->get(), file);
            }
        });
        if (saved) {
            return true;
        }
    } catch (const zq_err&) {
    }
    globalUI->debug("**ZQ error in ShareList::save()\n");
    return false;
}

// Works through a private list so that the two mutexes are never held together; two lists copied
// into each other at the same time therefore cannot deadlock. add makes its own copy, or refuses a
// duplicate, so the temporary name is freed either way.
void ShareList::copyTo(ShareList* other) {
    // Copied onto itself the walk would take its own mutex twice.
    if (other == nullptr || other == this) {
        return;
    }
    LL copies;
    copyTo(&copies);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&copies, &cursor)) {
        std::unique_ptr<zq_str> name(static_cast<zq_str*>(value));
        other->add(name->get());
    }
}

// Only this object's mutex is taken: list must be out of other threads' reach or guarded by the
// caller.
void ShareList::copyTo(LL* list) {
    if (list == nullptr) {
        return;
    }
    zq_lock lock(&mutex);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&names, &cursor)) {
        list->add(new zq_str(*static_cast<zq_str*>(value)));
    }
}

bool ShareList::add(const char* name) {
    zq_lock lock(&mutex);
    return addLocked(name);
}

// before trails the cursor by one node because removal works on the node after a given one; it is
// still null when the first name matches. The method returns right after removing, so the walk
// never continues from a removed node.
bool ShareList::remove(const char* name) {
    if (name == nullptr) {
        return false;
    }
    zq_lock lock(&mutex);
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&names, &cursor)) {
        zq_str* entry = static_cast<zq_str*>(value);
        if (*entry == name) {
            names.removeNext(before);
            delete entry;
            return true;
        }
        before = cursor;
    }
    return false;
}

void ShareList::replace(LL* list) {
    zq_str incoming = preferences.getIncomingDir();
    replace(list, incoming.get());
}

// The old names are deleted before list is read, so list must hold copies, such as copyTo makes,
// and not this object's own strings. With incoming directory "/in", a list of "/a", "/a" gives
// "/a", "/in"; a list of "/in", "/a" keeps that order and gains nothing.
void ShareList::replace(LL* list, const char* incomingDir) {
    zq_lock lock(&mutex);
    clearLocked();
    bool incomingSeen = false;
    if (list != nullptr) {
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(list, &cursor)) {
            zq_str* name = static_cast<zq_str*>(value);
            if (incomingDir != nullptr && *name == incomingDir) {
                incomingSeen = true;
            }
            addLocked(name->get());
        }
    }
    if (!incomingSeen && incomingDir != nullptr && incomingDir[0] != '\0') {
        names.add(new zq_str(incomingDir));
    }
}

void ShareList::clear() {
    zq_lock lock(&mutex);
    clearLocked();
}

int ShareList::count() {
    zq_lock lock(&mutex);
    return names.count();
}

bool ShareList::contains(const char* name) {
    zq_lock lock(&mutex);
    return containsLocked(name);
}

// False means either null or already present; the caller cannot tell which.
bool ShareList::addLocked(const char* name) {
    if (name == nullptr || containsLocked(name)) {
        return false;
    }
    names.add(new zq_str(name));
    return true;
}

void ShareList::clearLocked() {
    while (void* value = names.removeAt(0)) {
        delete static_cast<zq_str*>(value);
    }
}

// "/a" and "/a/" are different names here, so both can be on the list.
bool ShareList::containsLocked(const char* name) {
    if (name == nullptr) {
        return false;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&names, &cursor)) {
        if (*static_cast<zq_str*>(value) == name) {
            return true;
        }
    }
    return false;
}
