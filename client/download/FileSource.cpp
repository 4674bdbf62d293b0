/*
 * Represents one user as a source of a download: it holds a copy of the user, the part map and the
 * file name given there, and passes events to the current state object. States replace one another
 * through setState. A held map is also entered in the download's progress, and setBitmap and
 * dropBitmap keep the two in step. startTalking chooses the next state once a connection stands.
 */
#include "client/download/FileSource.h"

#include "client/gaps/DLProgress.h"
#include "client/download/Download.h"
#include "client/download/FSS_BadSource.h"
#include "client/download/FSS_OnQueue.h"
#include "client/download/FSS_Unasked.h"
#include "client/download/FSS_WaitForChunksBQ.h"
#include "client/download/FSS_WaitForConnection.h"
#include "client/partial/PartialFile.h"
#include "client/peer/Peer.h"
#include "client/download/RemoteQueueList.h"

FileSource::FileSource(const UserMeta* source, Download* download)
    : state(nullptr), download(download) {
    user.copy(source);
    // Stored directly, since there is no old state to delete; enter is not called for this one.
    state = new FSS_Unasked(this);
}

FileSource::~FileSource() {
    // This reaches into the download's progress, so the download must still be intact when its
    // sources are deleted.
    dropBitmap();
    delete state;
}

void FileSource::setState(FileSourceState* next) {
    // The caller is often a method of the old state, which is deleted here: it must not touch its
    // own fields after this call.
    FileSourceState* old = state;
    state = next;
    delete old;
    // enter may itself switch again; nothing of next is used after it.
    next->enter();
}

void FileSource::setBitmap(const BoolArray* map) {
    // Null leaves the present map in force.
    if (map == nullptr)
        return;
    // The old map is withdrawn before the new one is entered, so the progress holds one map for
    // this source.
    dropBitmap();
    partMap = std::make_unique<BoolArray>();
    partMap->copy(map);
    download->getProgress()->addSource(partMap.get());
}

void FileSource::dropBitmap() {
    if (partMap == nullptr)
        return;
    // The progress needs the map to withdraw it, so this comes before the reset.
    download->getProgress()->removeSource(partMap.get());
    partMap.reset();
}

// Treats the source as having the whole file, for peers where askFileStatus returns false. The
// local array may be passed on because setBitmap copies it.
void FileSource::takeOnePartMap() {
    PartialFile* file = download->getPartialFile();
    BoolArray all(file != nullptr ? file->getNumParts() : 1);
    all.setAll(true);
    setBitmap(&all);
}

bool FileSource::offersNeededPart() {
    PartialFile* file = download->getPartialFile();
    return file != nullptr && partMap != nullptr && file->hasNeededPart(partMap.get());
}

bool FileSource::offersPart(int part) const {
    // The bounds are tested before the read: with a map of 3 parts, -1 and 3 give false.
    return partMap != nullptr && part >= 0 && part < partMap->size() && partMap->get(part);
}

void FileSource::startTalking(Peer* peer) {
    // Copied under the connection's lock: a repeated hello rewrites it. What
    // the link does not hold (a hash or an ID another live link holds) stays
    // as the source had it.
    peer->copyClaimOnto(&user);
    if (nameAtSource.get() == nullptr || nameAtSource.get()[0] == '\0')
        peer->askFileName(download->getHash());
    if (partMap != nullptr) {
        // A map kept from earlier allows queueing at once. If it shows nothing needed, a new one
        // is requested, since the source may have gained parts; if that cannot be asked, the
        // source is bad.
        if (offersNeededPart()) {
            remoteQueueList.askSlot(peer);
            setState(new FSS_OnQueue(this));
        } else if (peer->askFileStatus(download)) {
            setState(new FSS_WaitForChunksBQ(this, peer));
        } else {
            setState(new FSS_BadSource(this));
        }
        return;
    }
    if (peer->askFileStatus(download)) {
        setState(new FSS_WaitForChunksBQ(this, peer));
        return;
    }
    takeOnePartMap();
    remoteQueueList.askSlot(peer);
    setState(new FSS_OnQueue(this));
}

void FileSource::gotFileName(const char* name, Peer* peer) {
    if (name == nullptr || peer == nullptr)
        return;
    // The name counts only from the link that holds the source's user.
    if (!peer->isUser(&user))
        return;
    nameAtSource = zq_str(name);
}

bool FileSource::isUser(const UserMeta* other) const {
    return other != nullptr && user.sameUser(other);
}

const char* FileSource::getStatus() {
    // As in the calls below, the state may be deleted while it handles an event, so its result is
    // passed straight back and nothing of it is read afterwards.
    return state->getStatus();
}

void FileSource::pause() {
    state->pause();
}

void FileSource::cancel() {
    state->cancel();
}

void FileSource::diskFull() {
    state->diskFull();
}

void FileSource::downloadComplete() {
    state->downloadComplete();
}

void FileSource::stop() {
    state->stop();
}

void FileSource::ownIdChanged() {
    state->ownIdChanged();
}

bool FileSource::tryConnect() {
    // False leaves the connection token unspent, as when the source is already queued.
    return state->tryConnect();
}

bool FileSource::askHashSet() {
    return state->askHashSet();
}

void FileSource::peerConnected(Peer* peer) {
    state->peerConnected(peer);
}

bool FileSource::slotGranted(Peer* peer) {
    return state->slotGranted(peer);
}

bool FileSource::gotFileStatus(Peer* peer, const BoolArray* map) {
    return state->gotFileStatus(peer, map);
}

bool FileSource::slotEnded(Peer* peer) {
    return state->slotEnded(peer);
}

void FileSource::peerClosed(Peer* peer) {
    state->peerClosed(peer);
}

void FileSource::dataWritten(Peer* peer) {
    state->dataWritten(peer);
}

bool FileSource::takesData(Peer* peer, uint32_t start, uint32_t end, bool cutsGap) {
    return state->takesData(peer, start, end, cutsGap);
}

void FileSource::partLost(int part, int32_t start, int32_t end) {
    state->partLost(part, start, end);
}

void FileSource::fileNotFound(Peer* peer) {
    state->fileNotFound(peer);
}

bool FileSource::callbackFailed(uint32_t serverIp, uint32_t id) {
    return state->callbackFailed(serverIp, id);
}

bool FileSource::connectFailed(uint32_t id, int port) {
    return state->connectFailed(id, port);
}

bool FileSource::tick(int ms) {
    // False ends the source: FSS_BadSource returns it at once, FSS_WaitForConnection after its
    // time limit.
    return state->tick(ms);
}
