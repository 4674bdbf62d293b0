/*
 * Runs a download while it looks for sources and receives data. tick drives the regular work: it
 * samples the rate, drops sources whose own tick returns false, runs the server timers and tries
 * to connect. Peer and server events go to the list of FileSource objects, either to all of them
 * or up to the first that accepts. dataWritten stores arriving data and, when no gap is left,
 * starts the completion. Methods that change the state tell the sources first and use only a local
 * Download pointer after setState.
 */
#include "client/download/DLS_Downloading.h"

#include <vector>

#include "client/app/LanguageTexts.h"
#include "client/download/DLS_DiskFull.h"
#include "client/download/DLS_Done.h"
#include "client/download/DLS_Paused.h"
#include "client/download/Download.h"
#include "client/download/FileSource.h"
#include "client/partial/PartialFile.h"
#include "client/peer/Peer.h"
#include "client/pool/DLPool.h"
#include "client/server/ServerManager.h"
#include "client/server/ServerSourceTimer.h"
#include "client/settings/Preferences.h"
#include "client/users/UserMeta.h"
#include "framework/IPPort.h"
#include "framework/NetworkGlobals.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"

namespace {
// Why a source named by a server or a peer cannot be taken, or null when it
// can. A high ID is the other client's address; a low ID is called back
// through its server and is no address.
const char* refusedSource(const UserMeta* user) {
    if (user->clientId == 0 || user->port == 0) {
        return "no ID or port";
    }
    const bool high = UserMeta::isHighId(user->clientId);
    if (high && !isDialableAddress(user->clientId, user->port)) {
        return "no address of a host";
    }
    // The client itself: its own ID and port (a low ID only on its server).
    if (user->clientId == preferences.getClientID() && user->port == preferences.port.load() &&
        (high || user->serverIp == preferences.getServerIP())) {
        return "this client";
    }
    return nullptr;
}
}  // namespace

DLS_Downloading::DLS_Downloading(Download* download)
    : DownloadState(download, STRINGS_DL_STATUS_LOOKING) {
    // Read first: a change while the timers are made is seen at the next tick.
    timerEpoch = serverManager.sourceTimerEpoch();
    serverManager.makeSourceTimers(&timers);
    // A resumed file starts with its old bytes as the baseline. Counted from 0, a file with
    // 5000000 bytes already there would give a first sample of 2000 bytes per ms after 2500 ms.
    if (PartialFile* file = download->getPartialFile())
        lastTransferred = file->getTransferred();
}

DLS_Downloading::~DLS_Downloading() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&sourceList, &cursor))
        delete static_cast<FileSource*>(value);
    sourceList.clear();
    cursor = nullptr;
    while (void* value = LL::iterate(&timers, &cursor))
        delete static_cast<ServerSourceTimer*>(value);
    timers.clear();
}

// The walk keeps a cursor into the list, so f must not add or remove sources or replace the
// download's state; pause and diskFull call setState after the walk.
template <typename F>
void DLS_Downloading::forEach(F f) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&sourceList, &cursor))
        f(static_cast<FileSource*>(value));
}

// The sources behind the first one that returns true do not see the call, so this suits events
// that one source takes and actions that are needed once.
template <typename F>
bool DLS_Downloading::first(F f) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&sourceList, &cursor)) {
        if (f(static_cast<FileSource*>(value)))
            return true;
    }
    return false;
}

int DLS_Downloading::bytesToReserve() {
    return diskSpaceNeeded();
}

void DLS_Downloading::tick(int ms) {
    PartialFile* file = download->getPartialFile();
    // The rate trails the last eight samples of at least 2 s each. A part
    // that failed its check lowers the transferred count: that sample is 0.
    rateAccumulator += ms;
    if (rateAccumulator > rateSampleMs) {
        const uint32_t transferred = file != nullptr ? file->getTransferred() : 0;
        float sample = 0.0f;
        // Bytes divided by milliseconds: 20000 bytes in 2500 ms make a sample of 8.0. Without the
        // test the unsigned subtraction would wrap to a huge number when the count has fallen.
        if (transferred > lastTransferred)
            sample = float(transferred - lastTransferred) / float(rateAccumulator);
        samples[sampleIndex] = sample;
        sampleIndex = (sampleIndex + 1) % rateSamples;
        float sum = 0.0f;
        for (float s : samples)
            sum += s;
        // Divides by the full ring each time, so one sample of 8.0 among seven zeros gives a rate
        // of 1.0.
        download->setRate(sum / rateSamples);
        rateAccumulator = 0;
        lastTransferred = transferred;
    }

    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&sourceList, &cursor)) {
        FileSource* source = static_cast<FileSource*>(value);
        if (!source->tick(ms)) {
            // before is the last source kept, or null at the head, and removeNext unlinks the one
            // after it. A null cursor is how a walk starts, so going on with one would begin again
            // at the head and could tick sources twice.
            cursor = sourceList.removeNext(before);
            delete source;
            if (cursor == nullptr)
                break;
            continue;
        }
        before = cursor;
    }

    // Servers that connect, answer, join or leave change whom to ask.
    const uint32_t epoch = serverManager.sourceTimerEpoch();
    if (epoch != timerEpoch) {
        timerEpoch = epoch;
        serverManager.refreshSourceTimers(&timers);
    }
    cursor = nullptr;
    while (void* value = LL::iterate(&timers, &cursor))
        static_cast<ServerSourceTimer*>(value)->tick(ms);

    tryConnect();

    // Counts up only while the part hashes are unknown and no request is waiting to be sent.
    // Sending one restarts the count, so hashes that do not arrive are asked for again after
    // another interval.
    if (file != nullptr && !file->partHashesKnown() && !hashSetDue) {
        hashSetCountdown += ms;
        if (hashSetCountdown > hashSetIntervalMs)
            hashSetDue = true;
    }
    askPartHashes();
}

void DLS_Downloading::askPartHashes() {
    PartialFile* file = download->getPartialFile();
    if (!hashSetDue || file == nullptr || file->getNumParts() <= 1 || file->partHashesKnown())
        return;
    // Only a source with a connection can send the request; until one has
    // sent it, every event that may have connected one tries again.
    if (first([](FileSource* source) { return source->askHashSet(); })) {
        hashSetDue = false;
        hashSetCountdown = 0;
    }
}

void DLS_Downloading::tryConnect() {
    if (!dlPool.mayConnect.load())
        return;
    // A small file that already comes fast needs no further source.
    const uint32_t fourBlocks = 4u * uint32_t(preferences.pSize.load());
    // The rate is in bytes per millisecond, so 1.0 is about 1000 bytes per second. With pSize at
    // 10000, a file of up to 40000 bytes at that rate stops looking.
    if (download->getSize() <= fourBlocks && download->getRate() >= 1.0f)
        return;
    // A source that starts connecting uses up the pool's permission, and the servers are left
    // alone this time. They are asked only when no source could connect, and that walk ends at the
    // first timer that is due.
    if (first([](FileSource* source) { return source->tryConnect(); })) {
        dlPool.tokenUsed();
        return;
    }
    const MD4Hash hash = download->getHash();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&timers, &cursor)) {
        if (static_cast<ServerSourceTimer*>(value)->due(hash))
            break;
    }
}

void DLS_Downloading::pause() {
    forEach([](FileSource* source) { source->pause(); });
    Download* owner = download;
    owner->setState(new DLS_Paused(owner));
    // Sent after the state change, so the disk allocation it asks for meets a download that is
    // already paused.
    postMessage(msgAllocateDisk, nullptr);
}

void DLS_Downloading::cancel() {
    forEach([](FileSource* source) { source->cancel(); });
    DownloadState::cancel();
}

void DLS_Downloading::diskFull() {
    forEach([](FileSource* source) { source->diskFull(); });
    Download* owner = download;
    owner->setState(new DLS_DiskFull(owner));
}

void DLS_Downloading::stop() {
    forEach([](FileSource* source) { source->stop(); });
}

void DLS_Downloading::ownIdChanged() {
    forEach([](FileSource* source) { source->ownIdChanged(); });
}

void DLS_Downloading::dataWritten(zq_file* stream, Peer* peer) {
    PartialFile* file = download->getPartialFile();
    if (file == nullptr)
        return;
    // Data is taken only as asked: on the connection of a transferring
    // source, inside one of the ranges asked of it.
    const int at = stream->tell();
    const uint32_t from = stream->read_32();
    const uint32_t to = stream->read_32();
    // Back to where the range began, because write takes the same stream and needs it from there.
    stream->seek(unsigned(at));
    // An empty or reversed range, such as 500 to 500, does not count as cutting a gap. The answer
    // is not acted on here but goes to takesData.
    const bool cuts = from < to && file->cutsGap(from, to);
    if (!first([&](FileSource* source) { return source->takesData(peer, from, to, cuts); })) {
        globalUI->debug("Part data %u-%u of %s from %s dropped: not asked of that connection\n",
                        from, to, download->getName(), peer != nullptr ? peer->name() : "nobody");
        return;
    }
    int32_t start = 0;
    int32_t end = 0;
    std::vector<int> lost;
    const bool gapsLeft = file->write(stream, &start, &end, &lost);
    // Lost parts are reopened first, so the sources know of the missing ranges when dataWritten
    // reaches them below.
    for (int part : lost)
        partMissingAgain(part);
    if (gapsLeft) {
        forEach([peer](FileSource* source) { source->dataWritten(peer); });
        return;
    }
    forEach([](FileSource* source) { source->downloadComplete(); });
    // Described with nothing missing: a crash before the move resumes
    // straight into the completion.
    file->saveDescription(download);
    Download* owner = download;
    owner->setState(new DLS_Done(owner, STRINGS_DL_STATUS_COMPLETING));
    owner->startCompletion();
}

// Progress gets the part with the bitmaps of all sources before the sources hear of its byte
// range. The collected pointers still belong to the sources and serve only this call.
void DLS_Downloading::partMissingAgain(int part) {
    PartialFile* file = download->getPartialFile();
    std::vector<const BoolArray*> maps;
    forEach([&maps](FileSource* source) { maps.push_back(source->getBitmap()); });
    download->getProgress()->partMissingAgain(part, maps);
    int32_t start = 0;
    int32_t end = 0;
    file->partRange(part, &start, &end);
    forEach([part, start, end](FileSource* source) { source->partLost(part, start, end); });
}

bool DLS_Downloading::hasSource(const UserMeta* user) {
    return first([user](FileSource* source) { return source->isUser(user); });
}

void DLS_Downloading::addSource(UserMeta* user) {
    if (user == nullptr)
        return;
    const char* refused = refusedSource(user);
    // A known source is ignored silently, and before the limit is looked at, so a repeat on a full
    // list is not reported as dropped.
    if (refused == nullptr && hasSource(user))
        return;
    if (refused == nullptr && sourceList.count() >= maxSources)
        refused = "the download has its most sources";
    if (refused != nullptr) {
        zq_str text;
        globalUI->debug("Source %s:%d dropped: %s\n", ipToText(user->clientId, text),
                        int(user->port), refused);
        return;
    }
    sourceList.addFirst(new FileSource(user, download));
    // Sources are tried in random order.
    sourceList.shuffle();
}

void DLS_Downloading::peerConnected(Peer* peer) {
    forEach([peer](FileSource* source) { source->peerConnected(peer); });
    askPartHashes();
}

bool DLS_Downloading::slotGranted(Peer* peer) {
    const bool taken = first([peer](FileSource* source) { return source->slotGranted(peer); });
    if (taken)
        askPartHashes();
    return taken;
}

bool DLS_Downloading::slotEnded(Peer* peer) {
    return first([peer](FileSource* source) { return source->slotEnded(peer); });
}

void DLS_Downloading::gotFileStatus(Peer* peer, const BoolArray* bitmap) {
    if (first([peer, bitmap](FileSource* source) { return source->gotFileStatus(peer, bitmap); }))
        askPartHashes();
}

void DLS_Downloading::fileNotFound(Peer* peer) {
    forEach([peer](FileSource* source) { source->fileNotFound(peer); });
}

// Events like this one do not take sources off the list here; a source leaves in tick, once its
// own tick returns false.
void DLS_Downloading::peerClosed(Peer* peer) {
    forEach([peer](FileSource* source) { source->peerClosed(peer); });
}

void DLS_Downloading::gotFileName(const char* name, Peer* peer) {
    forEach([name, peer](FileSource* source) { source->gotFileName(name, peer); });
}

void DLS_Downloading::callbackFailed(uint32_t serverIp, uint32_t id) {
    forEach([serverIp, id](FileSource* source) { source->callbackFailed(serverIp, id); });
}

void DLS_Downloading::connectFailed(uint32_t id, int port) {
    forEach([id, port](FileSource* source) { source->connectFailed(id, port); });
}
