/*
 * Downloads from one source over a granted slot. requestChunks fills free places with ranges
 * picked from the progress, and dataWritten drops the first range once it is complete and asks for
 * more. Picked ranges are marked as requested there, so the ways out, apart from cancel and stop,
 * call release before they change state. setState deletes this object, so whatever is needed
 * afterwards is read first.
 */
#include "client/download/FSS_Transfering.h"

#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/download/FSS_BadSource.h"
#include "client/download/FSS_NoNeededParts.h"
#include "client/download/FSS_OnQueue.h"
#include "client/download/FSS_Unasked.h"
#include "client/download/FileSource.h"
#include "client/download/RemoteQueueList.h"
#include "client/gaps/DLProgress.h"
#include "client/partial/PartialFile.h"
#include "client/peer/Peer.h"
#include "client/pool/DLPool.h"

FSS_Transfering::FSS_Transfering(FileSource* source, Peer* peer)
    : FileSourceState(source, "Transferring"), peer(peer) {
    // The count follows the object's lifetime, so no way out has to lower it itself.
    dlPool.transfers++;
}

FSS_Transfering::~FSS_Transfering() {
    dlPool.transfers--;
}

void FSS_Transfering::enter() {
    // This cannot move to the constructor: requestChunks may call setState, which needs this state
    // to be installed already.
    requestChunks();
}

void FSS_Transfering::release() {
    DLProgress* progress = source->getDownload()->getProgress();
    for (Range& r : ranges) {
        progress->unmarkRequested(int32_t(r.start), int32_t(r.end));
        // Clearing the place keeps the same mark from being given back twice.
        r = Range();
    }
}

void FSS_Transfering::requestChunks() {
    DLProgress* progress = source->getDownload()->getProgress();
    const BoolArray* map = source->getBitmap();
    bool filled = false;
    bool pending = false;
    for (Range& r : ranges) {
        if (r.end != 0) {
            pending = true;
            continue;
        }
        int32_t start = 0;
        int32_t end = 0;
        // With no map, or nothing left to pick, the place stays free at 0 to 0.
        if (map != nullptr && progress->pickRange(map, &start, &end)) {
            r.start = uint32_t(start);
            r.end = uint32_t(end);
            filled = true;
        }
    }
    if (filled) {
        // Pending ranges are sent along with new ones: when A of A, B, C is complete and D is
        // picked, the request holds B, C, D.
        peer->requestParts(source->getDownload(), ranges[0].start, ranges[1].start, ranges[2].start,
                           ranges[0].end, ranges[1].end, ranges[2].end);
        return;
    }
    // Ranges still under way keep the slot in use; only with all three places free is it passed
    // on.
    if (!pending) {
        FileSource* owner = source;
        Peer* held = peer;
        owner->setState(new FSS_NoNeededParts(owner));
        DownloadState::postMessage(msgOfferPeer, held);
    }
}

void FSS_Transfering::dataWritten(Peer* from) {
    if (from != peer)
        return;
    // Any data on this connection restarts the idle time, even if it completes no range.
    idle = 0;
    // Only the first range is checked: ranges are answered in order.
    if (ranges[0].end == 0)
        return;
    PartialFile* file = source->getDownload()->getPartialFile();
    if (file == nullptr || file->overlaps(int32_t(ranges[0].start), int32_t(ranges[0].end)))
        return;
    // Whole entries move up, so each range keeps its count of cuts and the freed place starts at
    // zero.
    ranges[0] = ranges[1];
    ranges[1] = ranges[2];
    ranges[2] = Range();
    requestChunks();
}

bool FSS_Transfering::takesData(Peer* from, uint32_t start, uint32_t end, bool cutsGap) {
    if (from != peer || end <= start)
        return false;
    for (Range& r : ranges) {
        // The data must fit one range entirely: with 100 to 200 and 200 to 300 asked, 150 to 250
        // is refused.
        if (r.end == 0 || start < r.start || end > r.end)
            continue;
        if (cutsGap) {
            // Four cuts pass and the fifth is refused; data that cuts nothing is not counted.
            if (r.cuts >= maxCutsPerRange)
                return false;
            r.cuts++;
        }
        return true;
    }
    return false;
}

void FSS_Transfering::partLost(int, int32_t start, int32_t end) {
    // The counters of the part were reset when it failed: these ranges hold
    // no request mark to give back.
    int kept = 0;
    Range left[rangeCount];
    for (const Range& r : ranges) {
        if (r.end == 0)
            continue;
        // If the part is 1000 to 2000, a range 1000 to 1200 is dropped, while 2500 to 2700 stays
        // and moves to the first free place.
        if (int64_t(r.start) >= start && int64_t(r.end) <= end)
            continue;
        left[kept++] = r;
    }
    for (int i = 0; i < rangeCount; i++)
        ranges[i] = left[i];
    requestChunks();
}

bool FSS_Transfering::gotFileStatus(Peer* from, const BoolArray* map) {
    if (from != peer)
        return false;
    // The new map affects later picks only; ranges already asked for stay.
    source->setBitmap(map);
    return true;
}

bool FSS_Transfering::slotEnded(Peer* from) {
    if (from != peer)
        return false;
    release();
    source->setState(new FSS_OnQueue(source));
    return true;
}

void FSS_Transfering::peerClosed(Peer* from) {
    if (from != peer)
        return;
    release();
    // The connection is gone, so it leaves the queue list and is not offered to other downloads.
    remoteQueueList.leave(from);
    source->setState(new FSS_BadSource(source));
}

void FSS_Transfering::fileNotFound(Peer* from) {
    if (from != peer)
        return;
    release();
    source->setState(new FSS_BadSource(source));
    DownloadState::postMessage(msgOfferPeer, from);
}

void FSS_Transfering::pause() {
    release();
    cancel();
}

void FSS_Transfering::cancel() {
    // Read now, because the field goes with this object in setState.
    Peer* held = peer;
    held->sendEndOfDownload(source->getDownload()->getHash());
    source->setState(new FSS_BadSource(source));
    DownloadState::postMessage(msgOfferPeer, held);
}

void FSS_Transfering::diskFull() {
    pause();
}

void FSS_Transfering::stop() {
    cancel();
}

bool FSS_Transfering::askHashSet() {
    peer->askHashSet(source->getDownload()->getHash());
    return true;
}

bool FSS_Transfering::tick(int ms) {
    idle += ms;
    if (idle > idleLimitMs) {
        release();
        source->setState(new FSS_Unasked(source));
        return true;
    }
    statusElapsed += ms;
    if (statusElapsed > statusIntervalMs) {
        statusElapsed = 0;
        peer->askFileStatus(source->getDownload());
    }
    return true;
}
