#include "client/download/Download.h"

#include "client/app/CoreUIInterface.h"
#include "client/download/DLS_Done.h"
#include "client/download/DLS_Hashing.h"
#include "client/download/DLS_PausedHashing.h"
#include "client/download/DLS_Queued.h"
#include "client/download/DownloadState.h"
#include "client/files/FileMeta.h"
#include "client/share/HashThread.h"
#include "client/app/LanguageTexts.h"
#include "client/partial/PartialFile.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "zqmin/threads/zq_lock.h"

namespace {

// Releases the download's lock however the state operation ends: a peer's
// payload that is cut short raises the base library's error inside it.
class Held {
public:
    explicit Held(Download* download) : download(download) { download->lock(); }
    ~Held() { download->unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Download* download;
};

}  // namespace

Download::Download() : state(new DLS_Queued(this)) {
    lockSemaphore.signal();
    completion.setDownload(this);
}

Download::~Download() {
    // The completion thread may still be finishing its step when the last
    // reference goes.
    completion.stop();
    delete state;
    if (partialFile != nullptr)
        partialFile->release();
}

bool Download::lock(bool tryOnly) {
    return lockSemaphore.wait(tryOnly ? 1 : 0);
}

void Download::unlock() {
    lockSemaphore.signal();
}

void Download::setState(DownloadState* next) {
    DownloadState* old = state;
    state = next;
    paused = next->isPaused();
    done = next->isDone();
    delete old;
}

void Download::addSource(UserMeta* user) {
    Held held(this);
    state->addSource(user);
}

void Download::peerClosed(Peer* peer) {
    Held held(this);
    state->peerClosed(peer);
}

void Download::gotFileName(const char* name, Peer* peer) {
    Held held(this);
    state->gotFileName(name, peer);
}

void Download::callbackFailed(uint32_t serverIp, uint32_t id) {
    Held held(this);
    state->callbackFailed(serverIp, id);
}

void Download::connectFailed(uint32_t id, int port) {
    Held held(this);
    state->connectFailed(id, port);
}

int Download::diskSpaceNeeded() {
    Held held(this);
    return state->diskSpaceNeeded();
}

int Download::bytesToReserve() {
    Held held(this);
    return state->bytesToReserve();
}

void Download::pause() {
    Held held(this);
    state->pause();
}

void Download::cancel() {
    Held held(this);
    state->cancel();
}

void Download::resume() {
    Held held(this);
    state->resume();
}

void Download::ownIdChanged() {
    Held held(this);
    state->ownIdChanged();
}

void Download::tick(int ms) {
    Held held(this);
    state->tick(ms);
}

void Download::diskFull() {
    Held held(this);
    state->diskFull();
}

int Download::diskAvailable() {
    Held held(this);
    return state->diskAvailable();
}

void Download::dataWritten(zq_file* stream, Peer* peer) {
    Held held(this);
    state->dataWritten(stream, peer);
}

void Download::gotFileStatus(Peer* peer, const BoolArray* bitmap) {
    Held held(this);
    state->gotFileStatus(peer, bitmap);
}

void Download::peerConnected(Peer* peer) {
    Held held(this);
    state->peerConnected(peer);
}

bool Download::slotGranted(Peer* peer) {
    Held held(this);
    return state->slotGranted(peer);
}

bool Download::slotEnded(Peer* peer) {
    Held held(this);
    return state->slotEnded(peer);
}

void Download::fileNotFound(Peer* peer) {
    Held held(this);
    state->fileNotFound(peer);
}

void Download::copyHashFromFile() {
    MD4Hash fileHash;
    partialFile->getHash(&fileHash);
    zq_lock guard(&hashLock);
    hash = fileHash;
}

bool Download::startNew(FileMeta* record) {
    {
        Held held(this);
        record->removeSpecialTag(ST_AVAILABILITY);
        {
            zq_lock guard(&hashLock);
            wanted = record->hash;
        }
        if (partialFile == nullptr) {
            partialFile = new PartialFile(this);
            partialFile->addRef();
        }
        if (!partialFile->create(record)) {
            globalUI->println("%s", languageText(STRINGS_COULDNT_CREATE_TEMP_FILE));
            return false;
        }
        copyHashFromFile();
        rebuildProgress();
        // Described from the start: a crash before the first periodic save
        // must not lose the download.
        partialFile->saveDescription(this);
    }
    globalCoreUI->downloadAdded(this);
    return true;
}

void Download::startFromPartial(FileMeta* record) {
    {
        Held held(this);
        if (partialFile == nullptr) {
            partialFile = new PartialFile(this);
            partialFile->addRef();
        }
        {
            zq_lock guard(&hashLock);
            wanted = record->hash;
        }
        const int loaded = partialFile->load(record);
        if (loaded == PartialFile::loadActive || loaded == PartialFile::loadPaused) {
            if (loaded == PartialFile::loadActive)
                setState(new DLS_Hashing(this));
            else
                setState(new DLS_PausedHashing(this));
            // Held by the hashing thread until the check is done.
            addRef();
            hashThread.queueCheck(partialFile);
        } else {
            setState(new DLS_Done(this, STRINGS_DL_STATUS_ERROR_LOADING));
        }
    }
    globalCoreUI->downloadAdded(this);
}

void Download::hashDone() {
    {
        Held held(this);
        state->hashDone();
        if (partialFile != nullptr) {
            copyHashFromFile();
            rebuildProgress();
            // Nothing left to fetch (a crash came between the last range and
            // the move): no data will arrive to finish it, so it finishes now.
            if (!state->isDone() && partialFile->isEmpty()) {
                setState(new DLS_Done(this, STRINGS_DL_STATUS_COMPLETING));
                startCompletion();
            }
        }
    }
    release();
}

void Download::stopAndSave() {
    // A completion under way finishes first (it takes the lock for its final
    // state): its download is then described no more.
    completion.stop();
    Held held(this);
    state->stop();
    if (partialFile != nullptr) {
        partialFile->addToPartialList(this);
        partialFile->closeFiles();
    }
}

int Download::statusCode() {
    if (!lock(true))
        return 0;
    const int code = state->getStatusCode();
    unlock();
    return code;
}

int Download::sourceCount() {
    if (!lock(true))
        return 0;
    LL* list = state->sources();
    const int n = list != nullptr ? list->count() : 0;
    unlock();
    return n;
}

float Download::availability() {
    return progress.availability();
}

LL* Download::sources() {
    return state->sources();
}

void Download::gotPartHashes(zq_file* stream) {
    if (partialFile != nullptr)
        partialFile->gotPartHashes(stream);
}

void Download::rebuildProgress() {
    if (partialFile != nullptr)
        progress.init(partialFile);
}

void Download::startCompletion() {
    // A step that found the file damaged has asked itself to stop and left
    // the lock; it only has to leave its loop before it can start again.
    completion.restart();
}

bool Download::fetchAgain(const std::vector<int>& damaged) {
    if (partialFile == nullptr)
        return false;
    std::vector<int> lost;
    if (!partialFile->missingAgain(damaged, &lost))
        return false;
    setState(new DLS_Queued(this));
    // The sources went with the completion: none offers the parts now, and
    // the next ones count their maps in as they come.
    const std::vector<const BoolArray*> maps;
    for (int part : lost)
        progress.partMissingAgain(part, maps);
    partialFile->saveDescription(this);
    return true;
}

MD4Hash Download::getHash() {
    zq_lock guard(&hashLock);
    return hash;
}

bool Download::hasHash(const MD4Hash& other) {
    zq_lock guard(&hashLock);
    return hash == other;
}

bool Download::wants(const MD4Hash& other) {
    zq_lock guard(&hashLock);
    return hash == other || wanted == other;
}

uint32_t Download::getSize() {
    if (partialFile == nullptr)
        return 0;
    return uint32_t(partialFile->getFileMeta()->getSize());
}

const char* Download::getName() {
    if (partialFile == nullptr)
        return "";
    const char* name = partialFile->getName();
    return name != nullptr ? name : "";
}
