#include "client/share/HashThread.h"

#include <cstdint>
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
#include "framework/MD4Hash.h"
#include "framework/UIInterface.h"
#include "importers/ImporterList.h"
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

}  // namespace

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

void HashThread::setDirs(LL* dirs) {
    {
        zq_lock guard(&mutex);
        globalUI->println("%s", languageText(STRINGS_LOADING_SHARED));
        done = false;
        entryIndex = 0;
        listing.reset();
        freeDirectories();
        directories = dirs != nullptr ? dirs : new LL();
        LLNode* cursor = nullptr;
        while (void* name = LL::iterate(directories, &cursor))
            globalUI->debug("Hash List: %s\n", static_cast<zq_str*>(name)->get());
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

void HashThread::run() {
    zq_milli_sleep(stepPauseMs);
    PartialFile* toCheck = nullptr;
    {
        zq_lock guard(&mutex);
        try {
            toCheck = static_cast<PartialFile*>(checkQueue.removeAt(0));
            if (toCheck == nullptr) {
                zq_str* current =
                    directories != nullptr ? static_cast<zq_str*>(directories->first()) : nullptr;
                if (current != nullptr) {
                    bool finished = false;
                    if (!listing) {
                        entryIndex = 0;
                        listing = std::make_unique<zq_dir_listing>();
                        if (!zq_list_directory(current->get(), listing.get(), false)) {
                            globalUI->println("%s: %s", languageText(STRINGS_COULDNT_HASH),
                                              current->get());
                            // The saved list no longer holds a directory that
                            // cannot be read.
                            clientApp.shareList.remove(current->get());
                            finished = true;
                        }
                    }
                    if (!finished)
                        finished = !hashNext(current->get());
                    if (finished)
                        finishDirectory();
                } else {
                    finishScan();
                }
            }
        } catch (const zq_err&) {
            globalUI->print("Exception during hash.");
            requestStop();
            listing.reset();
        }
    }
    if (toCheck != nullptr)
        check(toCheck);
}

void HashThread::finishDirectory() {
    delete static_cast<zq_str*>(directories->removeAt(0));
    entryIndex = 0;
    listing.reset();
}

void HashThread::finishScan() {
    globalCoreUI->hashingStatus(languageText(STRINGS_NONE));
    globalUI->println("%s", languageText(STRINGS_DONE_LOADING_SHARED));
    clientApp.knownFiles.save(preferences.getKnownPath());
    clientApp.shareList.save();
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
        const std::vector<PartialFile::PartVerdict> verdicts = file->checkParts();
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

bool HashThread::hashNext(const char* directory) {
    if (entryIndex >= listing->files.size()) {
        listing.reset();
        return false;
    }
    const char* name = listing->files[entryIndex].get();
    entryIndex++;
    zq_str path;
    path.printf("%s%c%s", directory, preferences.separator, name);

    zq_file_status status;
    if (!zq_get_file_status(path.get(), &status)) {
        globalUI->print("Couldn't get status of %s\n", name);
        return true;
    }
    if (status.size64 > kLargestSharedSize) {
        // The same one line the importers print for such a file.
        globalUI->println("Not shared (2 GB or more): %s", path.get());
        return true;
    }
    const uint32_t modified = uint32_t(status.modified);

    if (FileMeta* known = clientApp.knownFiles.findByTimeSizeName(status.size, modified, name)) {
        known->setPath(path.get());
        clientApp.sharedFiles.add(known);
        return true;
    }

    globalCoreUI->hashingStatus(name);
    MD4Hash hash;
    LL parts;
    if (!hash.hashFile(path.get(), MD4Hash::blocksPerPart, &parts)) {
        globalUI->print("ERROR: Couldn't hash %s\n", name);
        return true;
    }

    // A file renamed, moved or touched since it was hashed keeps its record.
    if (FileMeta* known = clientApp.knownFiles.find(hash)) {
        known->setPath(path.get());
        known->fileTime = modified;
        known->setName(name);
        clientApp.sharedFiles.add(known);
        deleteParts(&parts);
        return true;
    }

    FileMeta* record = new FileMeta();
    record->fileTime = modified;
    record->hash = hash;
    LLNode* cursor = nullptr;
    while (void* part = LL::iterate(&parts, &cursor))
        record->addPartHash(*static_cast<MD4Hash*>(part));
    deleteParts(&parts);
    if (!importerList.importFile(record, path.get(), name) || isZero(record->hash)) {
        delete record;
        globalUI->println("Import failed: %s", name);
        return true;
    }
    clientApp.knownFiles.add(record);
    clientApp.sharedFiles.add(record);
    return true;
}
