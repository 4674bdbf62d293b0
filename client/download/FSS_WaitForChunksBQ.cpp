/*
 * Waits for the part map without holding a slot, and asks for one only if the map shows a needed
 * part. With no slot to pass on, its ways out post no msgOfferPeer.
 */
#include "client/download/FSS_WaitForChunksBQ.h"

#include "client/download/Download.h"
#include "client/download/FSS_BadSource.h"
#include "client/download/FSS_NoNeededParts.h"
#include "client/download/FSS_OnQueue.h"
#include "client/download/FileSource.h"
#include "client/peer/Peer.h"
#include "client/download/RemoteQueueList.h"

FSS_WaitForChunksBQ::FSS_WaitForChunksBQ(FileSource* source, Peer* peer)
    : FileSourceState(source, "Waiting for Chunks"), peer(peer) {}

bool FSS_WaitForChunksBQ::gotFileStatus(Peer* from, const BoolArray* map) {
    // An answer on another connection changes nothing, and false tells the caller it was not
    // taken.
    if (from != peer)
        return false;
    FileSource* owner = source;
    owner->setBitmap(map);
    if (owner->offersNeededPart()) {
        // The slot is requested here because FSS_OnQueue only waits and sends no request itself.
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
