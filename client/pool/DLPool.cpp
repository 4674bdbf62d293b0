#include "client/pool/DLPool.h"

#include <algorithm>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/download/RemoteQueueList.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "framework/UIInterface.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/zq_error.h"

DLPool dlPool;

namespace {

// Holds the list's lock for one walk, also when a download's operation
// raises the base library's error inside it.
class Walk {
public:
    explicit Walk(LLsafe* list) : list(list) { list->lock(); }
    ~Walk() { list->unlock(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    LLsafe* list;
};

// The downloads are served high priority first.
constexpr int kPriorities[] = {2, 1, 0};

const char* nameOf(FileMeta* record) {
    const char* name = record->getName();
    return name != nullptr ? name : "";
}

}  // namespace

DLPool::~DLPool() {
    while (void* value = list.removeAt(0))
        static_cast<Download*>(value)->release();
}

void DLPool::readClock(zq_time* now) {
    now->now();
}

void DLPool::pause(int ms) {
    zq_milli_sleep(ms);
}

uint64_t DLPool::measureFreeSpace() {
    const uint64_t temp = zq_get_free_space(preferences.getTempDir().get());
    const uint64_t incoming = zq_get_free_space(preferences.getIncomingDir().get());
    return std::min(temp, incoming);
}

void DLPool::start() {
    readClock(&lastPass);
    freeSpace = measureFreeSpace();
    Thread::start();
}

void DLPool::run() {
    try {
        pass();
    } catch (const zq_err& e) {
        // One download's fault must not stop every download: the pass is
        // dropped and the next one comes as usual.
        globalUI->debug("*** Exception in DLPool::run : %s\n", e.message() ? e.message() : "");
    }
    pause(passPauseMs);
}

void DLPool::pass() {
    zq_time now;
    readClock(&now);
    const int elapsed = milli_diff(now, lastPass);
    lastPass = now;
    // Counted only up to the interval: any value from there on means the
    // same, and a run of weeks without a new connection must not wrap it.
    int32_t since = sinceGrant.load();
    if (since < tokenIntervalMs)
        sinceGrant.compare_exchange_strong(
            since, int32_t(std::min<int64_t>(int64_t(since) + elapsed, tokenIntervalMs)));

    pace();

    float total = 0;
    for (int priority : kPriorities) {
        Walk walk(&list);
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&list, &cursor)) {
            Download* d = static_cast<Download*>(value);
            if (d->getPriority() != priority)
                continue;
            d->tick(elapsed);
            total += d->getRate();
        }
    }
    preferences.downRate = total;
    // The recorded maximum only grows during a run.
    if (total > preferences.maxDownSpeed.load())
        preferences.maxDownSpeed = total;

    if (saveCountdown > 0)
        saveCountdown -= elapsed;
    if (diskCountdown > 0)
        diskCountdown -= elapsed;

    clientList.tick(elapsed);

    if (diskCountdown <= 0) {
        freeSpace = measureFreeSpace();
        diskCountdown = diskIntervalMs;
        allocateDisk();
    }
    if (saveCountdown <= 0) {
        saveCountdown = saveIntervalMs;
        saveDownloads();
    }
}

void DLPool::saveDownloads() {
    globalUI->debug("Saving downloads.\n");
    // Written one by one outside the list's lock, so that no lookup waits
    // for the disk; each holds its reference meanwhile.
    std::vector<Download*> held;
    {
        Walk walk(&list);
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&list, &cursor)) {
            Download* d = static_cast<Download*>(value);
            d->addRef();
            held.push_back(d);
        }
    }
    for (Download* d : held) {
        // Read and written under the download's lock: no write lands half
        // counted, and a download that completes or is cancelled meanwhile
        // (its description deleted) is not written back.
        d->lock();
        PartialFile* file = d->getPartialFile();
        if (file != nullptr)
            file->saveDescription(d);
        d->unlock();
        d->release();
    }
}

void DLPool::pace() {
    const float userLimit = preferences.userMaxDownF.load();
    const float limit =
        userLimit != 0 ? userLimit
                       : std::max(preferences.maxDownSpeed.load(), preferences.lineDown.load());
    const float headroom = limit - preferences.downRate.load();
    const float threshold = std::max(limit / 10, 0.5f);
    bool may = transfers.load() <= 1 || headroom > threshold;
    if (sinceGrant.load() < tokenIntervalMs)
        may = false;
    mayConnect = may;
}

void DLPool::tokenUsed() {
    sinceGrant = 0;
    mayConnect = false;
}

uint64_t DLPool::allocateDisk() {
    const uint64_t available = freeSpace.load();
    uint64_t reserved = 0;
    Walk walk(&list);
    for (int priority : kPriorities) {
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&list, &cursor)) {
            Download* d = static_cast<Download*>(value);
            if (d->getPriority() != priority)
                continue;
            // A data file longer than its record needs nothing more; it must
            // not count as space given back to the others.
            const int64_t need = std::max<int64_t>(0, d->diskSpaceNeeded());
            if (reserved + uint64_t(need) > available) {
                d->diskFull();
            } else {
                reserved += uint64_t(int64_t(d->bytesToReserve()) + d->diskAvailable());
            }
        }
    }
    return reserved;
}

void DLPool::download(FileMeta* record) {
    if (record == nullptr)
        return;
    if (holds(record->hash)) {
        globalUI->println("%s %s.", languageText(STRINGS_ALREADY_DOWNLOADING), nameOf(record));
        return;
    }
    if (clientApp.sharedFiles.find(record->hash) != nullptr) {
        globalUI->println("%s %s.", languageText(STRINGS_ALREADY_HAVE), nameOf(record));
        return;
    }
    globalUI->println("%s: %s", languageText(STRINGS_DOWNLOADING), nameOf(record));
    Download* d = new Download();
    d->addRef();
    if (d->startNew(record))
        list.add(d);
    else
        d->release();
    // Measured now: a download told the disk is full waits for the next
    // measure, which may be a minute away.
    freeSpace = measureFreeSpace();
    allocateDisk();
}

void DLPool::resume(FileMeta* record) {
    if (record == nullptr)
        return;
    if (holds(record->hash)) {
        globalUI->println("%s %s.", languageText(STRINGS_ALREADY_DOWNLOADING), nameOf(record));
        return;
    }
    Download* d = new Download();
    d->addRef();
    d->startFromPartial(record);
    // A failed load stays listed, as "Error loading.".
    list.add(d);
}

Download* DLPool::find(const MD4Hash& hash) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        Download* d = static_cast<Download*>(value);
        if (d->hasHash(hash)) {
            d->addRef();
            return d;
        }
    }
    return nullptr;
}

bool DLPool::holds(const MD4Hash& hash) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        if (static_cast<Download*>(value)->wants(hash))
            return true;
    }
    return false;
}

void DLPool::remove(Download* download) {
    if (download == nullptr)
        return;
    // A download removed twice (a cancel racing its completion) must not
    // lose a reference the list no longer holds.
    if (!list.remove(download))
        return;
    // Reported while the list's reference still keeps it alive: the event
    // display may hold none of its own.
    globalCoreUI->downloadRemoved(download);
    download->release();
    DownloadState::postMessage(msgAllocateDisk, nullptr);
}

void DLPool::stopAll() {
    while (void* value = list.removeAt(0)) {
        Download* d = static_cast<Download*>(value);
        d->stopAndSave();
        d->release();
    }
}

void DLPool::offerPeer(Peer* peer) {
    bool taken = false;
    {
        Walk walk(&list);
        // A link taken down before the offer ran has nobody to give the slot
        // back to. One still up is announced as closed to every download
        // after this walk, so no source keeps it.
        if (peer != nullptr && peer->isGone())
            return;
        for (int priority : kPriorities) {
            LLNode* cursor = nullptr;
            while (!taken) {
                void* value = LL::iterate(&list, &cursor);
                if (value == nullptr)
                    break;
                Download* d = static_cast<Download*>(value);
                if (d->getPriority() == priority)
                    taken = d->slotGranted(peer);
            }
            if (taken)
                break;
        }
    }
    // Released first: leaving the queue sends on the peer's connection.
    if (!taken)
        remoteQueueList.leave(peer);
}

void DLPool::slotEnded(Peer* peer) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        if (static_cast<Download*>(value)->slotEnded(peer))
            return;
    }
}

void DLPool::peerConnected(Peer* peer) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor))
        static_cast<Download*>(value)->peerConnected(peer);
}

void DLPool::peerClosed(Peer* peer) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor))
        static_cast<Download*>(value)->peerClosed(peer);
}

void DLPool::callbackFailed(uint32_t ip, uint32_t id) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor))
        static_cast<Download*>(value)->callbackFailed(ip, id);
}

void DLPool::connectFailed(uint32_t id, int port) {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor))
        static_cast<Download*>(value)->connectFailed(id, port);
}

void DLPool::ownIdChanged() {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor))
        static_cast<Download*>(value)->ownIdChanged();
}

void DLPool::shareAllPartials() {
    Walk walk(&list);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&list, &cursor)) {
        Download* d = static_cast<Download*>(value);
        d->lock();
        PartialFile* file = d->getPartialFile();
        if (file != nullptr)
            file->share();
        d->unlock();
    }
}

int DLPool::count() {
    return list.count();
}
