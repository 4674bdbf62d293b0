#include "client/partial/PartialList.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/app/LanguageTexts.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/pool/DLPool.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/memory/zq_buffered_file_class.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

namespace {

// Description files are small; one read fills most of them.
constexpr uint32_t readBufferSize = 4096;
// New state files get 0666 less the umask.
constexpr int fileMode = 0666;

// The description-file name of a record: its data file's name with ".met".
// The name was written by this client, but a record read back from the temp
// directory must still not reach outside it.
bool descriptionPath(const char* tempDir, FileMeta* record, zq_str* path) {
    const char* name = record->getSpecialString(ST_TEMP_FILE_NAME);
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0 || std::strpbrk(name, "/\\") != nullptr)
        return false;
    path->printf("%s%c%s.met", tempDir, preferences.separator, name);
    return true;
}

// Whether name is the temporary that an interrupted save of a description
// wrote before its rename, from a process other than this one.
bool isStaleDescriptionTemporary(const char* name) {
    std::string target;
    std::string pid;
    return zq_split_save_temporary(name, &target, &pid) &&
           PartialList::isDescriptionName(target.c_str()) && pid != std::to_string(getpid());
}

// Whether the data file a description names is in the temp directory,
// under the name its load looks for.
bool hasDataFile(const char* tempDir, FileMeta* record) {
    zq_str path;
    path.printf("%s%c%s", tempDir, preferences.separator,
                PartialFile::dataFileNameOf(record).get());
    zq_file_status status;
    return zq_get_file_status(path.get(), &status) && status.is_regular;
}

// Keeps a second description of a file out of this load and the next ones,
// for the user to see, as NAME.bad (NAME.2.bad and on when that is taken: an
// earlier one set aside is not replaced); frees the record.
void setAside(const char* path, FileMeta* record) {
    zq_str aside;
    bool moved = false;
    for (int n = 1; n <= 99 && !moved; n++) {
        if (n == 1)
            aside.printf("%s.bad", path);
        else
            aside.printf("%s.%d.bad", path, n);
        if (link(path, aside.get()) == 0) {
            unlink(path);
            moved = true;
        } else if (errno != EEXIST) {
            // A file system without links: the name is looked at first.
            zq_file_status status;
            moved =
                !zq_get_file_status(aside.get(), &status) && std::rename(path, aside.get()) == 0;
        }
    }
    globalUI->println("%s %s: %s %s.", languageText(STRINGS_ALREADY_DOWNLOADING),
                      record->getName() != nullptr ? record->getName() : "",
                      moved ? "description set aside as" : "description not loaded",
                      moved ? aside.get() : path);
    delete record;
}

}  // namespace

PartialList::~PartialList() {
    deleteAll();
}

bool PartialList::isDescriptionName(const char* name) {
    const size_t length = std::strlen(name);
    return length > 4 && std::strcmp(name + length - 4, ".met") == 0;
}

bool PartialList::saveDescription(const char* tempDir, FileMeta* record) {
    zq_str path("");
    bool saved = false;
    if (descriptionPath(tempDir, record, &path)) {
        try {
            saved = zq_save_file(path.get(), fileMode, [record](zq_file* file) {
                file->write_8(descriptionMarker);
                if (!record->toDisk(file))
                    ZQ_ERROR("description not written");
            });
        } catch (const zq_err&) {
            saved = false;
        }
    }
    if (!saved)
        globalUI->print("ERROR: partial info not saved: %s", path.get());
    return saved;
}

bool PartialList::save(const char* tempDir) {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        saveDescription(tempDir, record);
        delete record;
    }
    getList()->clearUnlocked();
    unlock();
    return true;
}

FileMeta* PartialList::readDescription(zq_file* file, const char* path) {
    uint8_t first = 0;
    if (file->read(&first, 1) != 1 || first != descriptionMarker)
        return nullptr;
    FileMeta* record = new FileMeta();
    bool whole = false;
    try {
        // Bytes behind the record are a sign of a count that lies.
        whole = record->fromDisk(file) && file->tell() == file->size();
    } catch (const zq_err&) {
        whole = false;
    }
    if (!whole) {
        // A record cut short has lost its missing ranges: resumed, its
        // holes would pass for data. The file stays for the user to see.
        globalUI->println("Damaged description %s not loaded.", path);
        delete record;
        return nullptr;
    }
    return record;
}

bool PartialList::load(const char* tempDir) {
    zq_dir_listing listing;
    if (!zq_list_directory(tempDir, &listing, false)) {
        globalUI->println("%s: %s", languageText(STRINGS_COULDNT_LOAD_PARTS), tempDir);
        return false;
    }
    // One download per file hash: those of the downloads already made and of
    // the descriptions read before this one. Of two descriptions of one file
    // the one whose data file is there is resumed: the other could only
    // fail to load; the data files are looked for only then. Each record is
    // the list's from the moment it is read.
    struct Read {
        FileMeta* record;
        zq_str path;
    };
    std::vector<Read> kept;
    for (const zq_str& name : listing.files) {
        zq_str path;
        path.printf("%s%c%s", tempDir, preferences.separator, name.get());
        // What a save of a description interrupted before its rename left
        // behind; never a file of another kind, nor one of this process's
        // own saves under way.
        if (isStaleDescriptionTemporary(name.get())) {
            zq_delete_file(path.get());
            continue;
        }
        if (!isDescriptionName(name.get()))
            continue;
        zq_file* opened = zq_open_file(path.get(), ZQ_READ);
        if (opened == nullptr)
            continue;
        FileMeta* record = nullptr;
        {
            zq_buffered_file_class file(opened, readBufferSize, 0);
            record = readDescription(&file, path.get());
        }
        if (record == nullptr)
            continue;
        if (dlPool.holds(record->hash)) {
            setAside(path.get(), record);
            continue;
        }
        const Read read{record, path};
        auto same = std::find_if(kept.begin(), kept.end(), [record](const Read& one) {
            return one.record->hash == record->hash;
        });
        if (same == kept.end()) {
            kept.push_back(read);
            add(record);
        } else if (hasDataFile(tempDir, record) && !hasDataFile(tempDir, same->record)) {
            remove(same->record);
            setAside(same->path.get(), same->record);
            *same = read;
            add(record);
        } else {
            setAside(path.get(), record);
        }
    }
    return true;
}

void PartialList::resumeAll() {
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        dlPool.resume(record);
        delete record;
    }
    getList()->clearUnlocked();
    unlock();
}
