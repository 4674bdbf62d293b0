/*
 * Answers events for states that do not handle them: mostly by doing nothing, or by returning
 * zero, false or null. The exceptions are cancel, which ends the download, diskSpaceNeeded, and
 * dataWritten, which logs what it drops. Messages leave through the postMessage pointer, which by
 * default leads to the work queue.
 */
#include "client/download/DownloadState.h"

#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/partial/PartialFile.h"
#include "client/peer/Peer.h"
#include "client/peer/PeerRef.h"
#include "framework/UIInterface.h"

namespace {

// For msgOfferPeer, data must have been passed as a Peer*, because it is cast back to one here;
// data of other codes goes through unchanged.
void postToWorkQueue(MessageCode code, void* data) {
    // The offer of a peer carries its own reference on the connection: the
    // socket loop may take the link down before the message runs.
    if (code == msgOfferPeer)
        data = PeerRef(static_cast<Peer*>(data)).detach();
    messageQ.post(code, data);
}

}  // namespace

// One pointer shared by all states, so replacing it redirects what the source states post as well.
DownloadState::Poster DownloadState::postMessage = postToWorkQueue;

DownloadState::DownloadState(Download* download, int statusCode)
    : download(download), statusCode(statusCode) {}

DownloadState::~DownloadState() = default;

int DownloadState::diskSpaceNeeded() {
    PartialFile* file = download->getPartialFile();
    if (file == nullptr)
        return 0;
    // A file of 1000 bytes with 400 on disk gives 600.
    return int(download->getSize() - file->getDiskLength());
}

int DownloadState::bytesToReserve() {
    return 0;
}

bool DownloadState::isPaused() {
    return false;
}

bool DownloadState::isDone() {
    return false;
}

LL* DownloadState::sources() {
    return nullptr;
}

void DownloadState::tick(int) {}
void DownloadState::pause() {}
void DownloadState::resume() {}

void DownloadState::cancel() {
    // Only a call that gets true from markCancelled goes on, so a repeated cancel neither deletes
    // files nor posts again.
    if (!download->markCancelled())
        return;
    if (PartialFile* file = download->getPartialFile())
        file->cancel();
    // The removal is left to the queue because the download and this state are still in use here.
    postMessage(msgRemoveDownload, download);
}

void DownloadState::diskFull() {}

int DownloadState::diskAvailable() {
    return 0;
}

void DownloadState::hashDone() {}
void DownloadState::stop() {}
void DownloadState::ownIdChanged() {}
void DownloadState::dataWritten(zq_file*, Peer* peer) {
    // Only a downloading state asks anyone for data.
    globalUI->debug("Part data of %s from %s dropped: not asked of that connection\n",
                    download->getName(), peer != nullptr ? peer->name() : "nobody");
}
void DownloadState::addSource(UserMeta*) {}
void DownloadState::peerConnected(Peer*) {}

// False reports that the slot was not taken.
bool DownloadState::slotGranted(Peer*) {
    return false;
}

bool DownloadState::slotEnded(Peer*) {
    return false;
}

void DownloadState::gotFileStatus(Peer*, const BoolArray*) {}
void DownloadState::fileNotFound(Peer*) {}
void DownloadState::peerClosed(Peer*) {}
void DownloadState::gotFileName(const char*, Peer*) {}
void DownloadState::callbackFailed(uint32_t, uint32_t) {}
void DownloadState::connectFailed(uint32_t, int) {}
