/*
 * Holds back the request for a slot until the part map shows something worth queueing for. No slot
 * is held yet, so unlike FSS_WaitForChunks it offers no peer to other downloads on the way out.
 */
#include "client/FSS_WaitForChunksBQ.h"

#include "client/Download.h"
#include "client/FSS_BadSource.h"
#include "client/FSS_NoNeededParts.h"
#include "client/FSS_OnQueue.h"
#include "client/FileSource.h"
#include "client/Peer.h"
#include "client/RemoteQueueList.h"

FSS_WaitForChunksBQ::FSS_WaitForChunksBQ(FileSource* source, Peer* peer)
    : FileSourceState(source, "Waiting for Chunks"), peer(peer) {}

bool FSS_WaitForChunksBQ::gotFileStatus(Peer* from, const BoolArray* map) {
    if (from != peer)
        return false;
    FileSource* owner = source;
    owner->setBitmap(map);
    if (owner->offersNeededPart()) {
        // The slot is asked for on this connection before FSS_OnQueue starts its wait for the
        // grant.
        remoteQueueList.askSlot(from);
        owner->setState(new FSS_OnQueue(owner));
    } else {
        owner->setState(new FSS_NoNeededParts(owner));
    }
    return true;
}

void FSS_WaitForChunksBQ::peerClosed(Peer* from) {
    if (from == peer)
        source->setState(new FSS_BadSource(source));
}

void FSS_WaitForChunksBQ::fileNotFound(Peer* from) {
    if (from == peer)
        source->setState(new FSS_BadSource(source));
}

bool FSS_WaitForChunksBQ::askHashSet() {
    peer->askHashSet(source->getDownload()->getHash());
    return true;
}
