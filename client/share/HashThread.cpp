#include "client/share/HashThread.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/app/LanguageTexts.h"
#include "client/download/DLS_Done.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/partial/PartialFile.h"
#include "client/settings/Preferences.h"
#include "client/share/OwnFiles.h"
#include "framework/MD4Hash.h"
#include "framework/UIInterface.h"
#include "importers/ImporterList.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

HashThread hashThread;

namespace {

// Sizes in records and messages are 32-bit signed: a file this large cannot
// be described, so it is not shared.
constexpr int64_t kLargestSharedSize = INT32_MAX;

// Work-queue message 17: offer the shared files to the server.

// How often a new scan looks whether the previous one has left its loop.
constexpr int kRestartPollMs = 5;

void deleteNames(LL* names) {
    while (void* name = names->removeAt(0))
        delete static_cast<zq_str*>(name);
    delete names;
}

void deleteParts(LL* parts) {
    while (void* part = parts->removeAt(0))
        delete static_cast<MD4Hash*>(part);
}

bool isZero(const MD4Hash& hash) {
    return hash == MD4Hash();
}

// Gives a known record the path (and, with a time, the time and name) of the
// file found for it, and appends it to the shared list when asked. The
// record may be on that list already (two names of one file, one directory
// shared under two names, a completed download), where other threads read
// it under the list's lock: it is changed only under that lock, and it is
// never listed twice, so that a file is offered once.
void updateShared(FileMeta* record, const char* path, const uint32_t* time, const char* name,
                  bool add) {
    clientApp.sharedFiles.lock();
    record->setPath(path);
    if (time != nullptr) {
        record->fileTime = *time;
        record->setName(name);
    }
    if (add && !clientApp.sharedFiles.getList()->LL::contains(record))
        clientApp.sharedFiles.getList()->addUnlocked(record);
    clientApp.sharedFiles.unlock();
}

bool sameFile(const zq_file_status& a, const zq_file_status& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The directory part of a full path ("/" for a file at the root).
zq_str directoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return zq_str(".");
    if (slash == path)
        return zq_str("/");
    return zq_str(path, int(slash - path));
}

const char* nameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

struct HashThread::ScanContext {
    OwnFiles own;
    // The shared directories that could be examined.
    std::vector<zq_file_status> shared;

    bool isShared(const zq_file_status& directory) const {
        for (const zq_file_status& one : shared) {
            if (sameFile(one, directory))
                return true;
        }
        return false;
    }
};

struct HashThread::Entry {
    uint64_t scan = 0;
    zq_str path;
    zq_str name;
    std::shared_ptr<const zq_file_status> directory;
    std::shared_ptr<const ScanContext> context;
};

HashThread::~HashThread() {
    zq_lock guard(&mutex);
    while (void* file = checkQueue.removeAt(0))
        static_cast<PartialFile*>(file)->release();
    freeDirectories();
}

void HashThread::freeDirectories() {
    if (directories != nullptr)
        deleteNames(directories);
    directories = nullptr;
}

void HashThread::requestStop() {
    int expected = RUNNING;
    state.compare_exchange_strong(expected, STOP_REQUESTED);
}

bool HashThread::keepHashing() const {
    // A step run outside the thread's loop (which tests do) is not stopping.
    return state.load() != STOP_REQUESTED;
}

void HashThread::setDirs(LL* dirs) {
    {
        zq_lock guard(&mutex);
        globalUI->println("%s", languageText(STRINGS_LOADING_SHARED));
        done = false;
        scanNumber++;
        entryIndex = 0;
        listing.reset();
        directoryStatus.reset();
        context.reset();
        freeDirectories();
        scanDirectories.clear();
        directories = dirs != nullptr ? dirs : new LL();
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(directories, &cursor)) {
            const char* name = static_cast<zq_str*>(value)->get();
            globalUI->debug("Hash List: %s\n", name);
            scanDirectories.emplace_back(name != nullptr ? name : "");
        }
    }
    // A scan that has just finished may still be leaving its loop, and a
    // start then would do nothing and leave this list unscanned: it is
    // started once that loop has ended.
    while (getState() == STOP_REQUESTED)
        zq_milli_sleep(kRestartPollMs);
    start();
    setPriority(hashPriority);
}

void HashThread::queueCheck(PartialFile* file) {
    if (file == nullptr)
        return;
    zq_lock guard(&mutex);
    file->addRef();
    checkQueue.add(file);
}

void HashThread::dropChecks() {
    std::vector<PartialFile*> queued;
    {
        zq_lock guard(&mutex);
        while (void* file = checkQueue.removeAt(0))
            queued.push_back(static_cast<PartialFile*>(file));
    }
    // Released outside the lock: the last reference on a download frees it.
    for (PartialFile* file : queued) {
        Download* download = file->getDownload();
        file->release();
        if (download != nullptr)
            download->release();
    }
}

void HashThread::run() {
    zq_milli_sleep(stepPauseMs);
    try {
        step();
    } catch (const zq_err&) {
        globalUI->print("Exception during hash.");
        requestStop();
        zq_lock guard(&mutex);
        listing.reset();
    }
}

void HashThread::step() {
    // At most two rounds: a directory listed in this step has its first
    // entry taken in the same step.
    for (int round = 0; round < 2; round++) {
        PartialFile* toCheck = nullptr;
        zq_str directory;
        uint64_t scan = 0;
        bool needContext = false;
        std::vector<std::string> scanDirs;
        Entry entry;
        enum { checkPartial, listCurrent, hashOne, finish } work = finish;
        {
            zq_lock guard(&mutex);
            scan = scanNumber;
            toCheck = static_cast<PartialFile*>(checkQueue.removeAt(0));
            zq_str* current =
                directories != nullptr ? static_cast<zq_str*>(directories->first()) : nullptr;
            if (toCheck != nullptr) {
                work = checkPartial;
            } else if (current == nullptr) {
                work = finish;
            } else if (!listing) {
                work = listCurrent;
                directory = *current;
                needContext = !context;
                if (needContext)
                    scanDirs = scanDirectories;
            } else if (entryIndex >= listing->files.size()) {
                finishDirectory();
                return;
            } else {
                work = hashOne;
                entry.scan = scan;
                entry.name = listing->files[entryIndex];
                entryIndex++;
                entry.path.printf("%s%c%s", current->get(), preferences.separator,
                                  entry.name.get());
                entry.directory = directoryStatus;
                entry.context = context;
            }
        }
        switch (work) {
            case checkPartial:
                check(toCheck);
                return;
            case finish:
                finishScan(scan);
                return;
            case hashOne:
                hashEntry(entry);
                return;
            case listCurrent:
                if (!listDirectory(directory, scan, needContext, scanDirs))
                    return;
                break;
        }
    }
}

bool HashThread::listDirectory(const zq_str& directory, uint64_t scan, bool needContext,
                               const std::vector<std::string>& scanDirs) {
    auto fresh = std::make_unique<zq_dir_listing>();
    const bool listed = zq_list_directory(directory.get(), fresh.get(), false);
    auto status = std::make_shared<zq_file_status>();
    if (listed && !zq_get_file_status(directory.get(), status.get()))
        status.reset();
    std::shared_ptr<ScanContext> made;
    if (needContext) {
        made = std::make_shared<ScanContext>();
        made->own.load();
        for (const std::string& name : scanDirs) {
            zq_file_status one;
            if (zq_get_file_status(name.c_str(), &one) && one.is_directory)
                made->shared.push_back(one);
        }
    }
    zq_lock guard(&mutex);
    // A new scan replaced the list meanwhile: its own steps start over.
    if (scan != scanNumber)
        return false;
    if (made)
        context = made;
    if (!listed || !status) {
        globalUI->println("%s: %s", languageText(STRINGS_COULDNT_HASH), directory.get());
        // The saved list no longer holds a directory that cannot be read.
        clientApp.shareList.remove(directory.get());
        finishDirectory();
        return false;
    }
    entryIndex = 0;
    listing = std::move(fresh);
    directoryStatus = status;
    return true;
}

void HashThread::finishDirectory() {
    delete static_cast<zq_str*>(directories->removeAt(0));
    entryIndex = 0;
    listing.reset();
    directoryStatus.reset();
}

void HashThread::finishScan(uint64_t scan) {
    // Saved without the lock: a scan request meanwhile starts at once, and
    // saving again at its own end costs nothing.
    clientApp.knownFiles.save(preferences.getKnownPath());
    clientApp.shareList.save();
    zq_lock guard(&mutex);
    if (scan != scanNumber)
        return;
    globalCoreUI->hashingStatus(languageText(STRINGS_NONE));
    globalUI->println("%s", languageText(STRINGS_DONE_LOADING_SHARED));
    done = true;
    messageQ.post(msgPublish, nullptr);
    freeDirectories();
    requestStop();
}

void HashThread::check(PartialFile* file) {
    Download* download = file->getDownload();
    bool ok = false;
    try {
        // The file is read and hashed without the download's lock: the pool's
        // pass and every peer message that looks a download up would wait
        // for it. Only the verdict is applied under the lock.
        std::vector<PartialFile::PartVerdict> verdicts;
        if (!file->checkParts(&verdicts, [this] { return keepHashing(); })) {
            // The client is stopping: the check is as if never begun, and
            // its download is given back with those never begun, as loaded.
            zq_lock guard(&mutex);
            checkQueue.addFirst(file);
            return;
        }
        if (download != nullptr)
            download->lock();
        try {
            ok = file->applyCheck(verdicts);
        } catch (const zq_err&) {
            if (download != nullptr)
                download->unlock();
            throw;
        }
        if (download != nullptr)
            download->unlock();
    } catch (const zq_err&) {
        globalUI->print("Exception during hash.");
        requestStop();
    }
    file->release();
    if (download == nullptr)
        return;
    if (ok) {
        download->hashDone();
        return;
    }
    download->lock();
    download->setState(new DLS_Done(download, STRINGS_DL_STATUS_ERROR_HASHING));
    download->unlock();
    DownloadState::postMessage(msgRemoveDownload, download);
    // The reference the download gave for its check.
    download->release();
}

void HashThread::hashEntry(const Entry& entry) {
    const char* name = entry.name.get();
    if (!entry.directory || !entry.context)
        return;
    // The entry itself first: a link is judged by what it names.
    zq_file_status status;
    if (!zq_get_link_status(entry.path.get(), &status)) {
        globalUI->print("Couldn't get status of %s\n", name);
        return;
    }
    zq_str path(entry.path);
    zq_file_status directory = *entry.directory;
    const char* ownName = name;
    zq_str resolved;
    if (status.is_link) {
        if (!zq_get_file_status(entry.path.get(), &status) ||
            !zq_full_path(entry.path.get(), &resolved)) {
            globalUI->print("Couldn't get status of %s\n", name);
            return;
        }
        if (!status.is_regular) {
            globalUI->debug("Not shared (not a regular file): %s\n", entry.path.get());
            return;
        }
        // Only a file the user shares anyway: one in a shared directory.
        const zq_str where = directoryOf(resolved.get());
        if (!zq_get_file_status(where.get(), &directory) || !entry.context->isShared(directory)) {
            globalUI->debug("Not shared (outside the shared directories): %s\n", entry.path.get());
            return;
        }
        // The record reads the file the link named when it was checked, not
        // whatever the link names later.
        path = resolved;
        ownName = nameOf(resolved.get());
    } else if (!status.is_regular) {
        // FIFOs, devices, sockets: opening one could wait for ever.
        globalUI->debug("Not shared (not a regular file): %s\n", entry.path.get());
        return;
    }
    if (entry.context->own.contains(directory, ownName, status)) {
        globalUI->debug("Not shared (the client's own file): %s\n", entry.path.get());
        return;
    }
    if (status.size64 > kLargestSharedSize) {
        // The same one line the importers print for such a file.
        globalUI->println("Not shared (2 GB or more): %s", path.get());
        return;
    }
    const uint32_t modified = uint32_t(status.modified);

    if (FileMeta* known = clientApp.knownFiles.findByTimeSizeName(status.size, modified, name)) {
        shareKnown(entry.scan, known, path.get(), nullptr, name);
        return;
    }

    globalCoreUI->hashingStatus(name);
    MD4Hash hash;
    LL parts;
    {
        zq_file_status opened;
        std::unique_ptr<zq_file> file(zq_open_regular_file(path.get(), &opened));
        if (!file && opened.inode != 0 && !opened.is_regular) {
            globalUI->debug("Not shared (not a regular file): %s\n", entry.path.get());
            return;
        }
        // A file swapped for another since it was looked at is not hashed
        // under the first one's checks.
        if (!file || !sameFile(opened, status)) {
            globalUI->print("ERROR: Couldn't hash %s\n", name);
            return;
        }
        if (!hash.hashFile(file.get(), MD4Hash::blocksPerPart, &parts,
                           [this] { return keepHashing(); })) {
            // A stop ends the hash silently; the file is hashed at the next
            // scan.
            if (keepHashing())
                globalUI->print("ERROR: Couldn't hash %s\n", name);
            deleteParts(&parts);
            return;
        }
    }

    // A file renamed, moved or touched since it was hashed keeps its record,
    // under the name the importers give it, as when it was new: a collection
    // keeps the name its own record gives it at every scan.
    if (FileMeta* known = clientApp.knownFiles.find(hash)) {
        deleteParts(&parts);
        FileMeta described;
        const char* shownName = name;
        if (importerList.importFile(&described, path.get(), name) && described.getName() != nullptr)
            shownName = described.getName();
        shareKnown(entry.scan, known, path.get(), &modified, shownName);
        return;
    }

    FileMeta* record = new FileMeta();
    record->fileTime = modified;
    record->hash = hash;
    LLNode* cursor = nullptr;
    while (void* part = LL::iterate(&parts, &cursor))
        record->addPartHash(*static_cast<MD4Hash*>(part));
    deleteParts(&parts);
    // The importers keep the hash and the parts; the size is the one hashed.
    if (!importerList.importFile(record, path.get(), name) || isZero(record->hash) ||
        record->hash != hash || record->getSize() != status.size) {
        delete record;
        globalUI->println("Import failed: %s", name);
        return;
    }
    shareNew(entry.scan, record, path.get(), modified);
}

void HashThread::shareKnown(uint64_t scan, FileMeta* record, const char* path, const uint32_t* time,
                            const char* name) {
    zq_lock guard(&mutex);
    const bool current = scan == scanNumber;
    if (current || time != nullptr)
        updateShared(record, path, time, name, current);
}

void HashThread::shareNew(uint64_t scan, FileMeta* record, const char* path, uint32_t time) {
    zq_lock guard(&mutex);
    const bool current = scan == scanNumber;
    // The hash is known.met's key: a file whose hash another thread added
    // meanwhile keeps that record, under the name the importers gave.
    if (clientApp.knownFiles.addIfNew(record)) {
        if (FileMeta* known = clientApp.knownFiles.find(record->hash))
            updateShared(known, path, &time, record->getName(), current);
        delete record;
        return;
    }
    // A file of a scan replaced meanwhile stays known, so the new scan finds
    // it unchanged instead of reading it again.
    if (current)
        clientApp.sharedFiles.add(record);
}
