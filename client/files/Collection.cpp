#include "client/files/Collection.h"

#include "client/messageq/MessageQ.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "importers/ImporterList.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/memory/zq_buffered_file_class.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

namespace {

// The text in front of every collection file.
constexpr const char* collectionMagic = "collectio2";
// New collection files: read and write for everyone the umask allows.
constexpr int collectionFileMode = 0666;
// The read buffer in front of a collection file.
constexpr uint32_t readBufferSize = 64 * 1024;
// The longest path a file can be opened with.
constexpr int maxPathLength = 255;

}  // namespace

Collection::Collection() = default;

Collection::~Collection() = default;

bool Collection::load(const char* path) {
    clear();
    zq_file* opened = path != nullptr ? zq_open_file(path, ZQ_READ) : nullptr;
    if (opened == nullptr) {
        return false;
    }
    zq_buffered_file_class file(opened, readBufferSize, 0);
    try {
        // The leading text only marks the kind of file; it is not compared.
        zq_str magic(&file);
        if (magic.is_unset()) {
            return false;
        }
        // Members read from behind a broken record would be read from the
        // wrong place.
        if (!record.fromDisk(&file)) {
            return false;
        }
        return fromDisk(&file);
    } catch (const zq_err&) {
        return false;
    }
}

bool Collection::save(const char* path) {
    if (path == nullptr) {
        return false;
    }
    bool written = false;
    try {
        bool saved = zq_save_file(path, collectionFileMode, [&](zq_file* file) {
            zq_write_string(collectionMagic, file);
            if (!record.toDisk(file)) {
                throw zq_err(zq_str("collection record not written"));
            }
            written = toDisk(file);
            if (!written) {
                // An incomplete collection never replaces a whole one.
                throw zq_err(zq_str("collection members not written"));
            }
        });
        return saved && written;
    } catch (const zq_err&) {
        globalUI->debug("**ZQ error in Collection::save\n");
        return false;
    }
}

bool Collection::saveToIncoming() {
    zq_str incoming = preferences.getIncomingDir();
    const int room = maxPathLength - incoming.length() - 1;
    zq_str name = safeBaseName(record.getName(), room);
    if (name.length() == 0) {
        return false;
    }
    zq_str path;
    path.printf("%s%c%s", incoming.get(), preferences.separator, name.get());
    record.setSpecialTag(ST_TYPE, "Col");
    save(path.get());
    return importerList.hashFile(&record, path.get());
}

void Collection::downloadAll(MessageQ* queue) {
    if (queue == nullptr) {
        queue = &messageQ;
    }
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        queue->post(msgDownload, new FileMeta(static_cast<FileMeta*>(value)));
    }
    unlock();
}
