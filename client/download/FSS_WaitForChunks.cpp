/*
 * Keeps a granted slot while the part map is awaited, then moves to FSS_Transfering if the map
 * shows a needed part. Where the slot is given up on a connection that still stands, the peer is
 * posted with msgOfferPeer so that another download can use it.
 */
#include "client/download/FSS_WaitForChunks.h"

#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/download/FSS_BadSource.h"
#include "client/download/FSS_NoNeededParts.h"
#include "client/download/FSS_OnQueue.h"
#include "client/download/FSS_Transfering.h"
#include "client/download/FileSource.h"
#include "client/peer/Peer.h"

FSS_WaitForChunks::FSS_WaitForChunks(FileSource* source, Peer* peer)
    : FileSourceState(source, "Waiting for Chunks"), peer(peer) {}

bool FSS_WaitForChunks::gotFileStatus(Peer* from, const BoolArray* map) {
    if (from != peer)
        return false;
    FileSource* owner = source;
    // The map is stored first because offersNeededPart reads the source's copy.
    owner->setBitmap(map);
    if (owner->offersNeededPart()) {
        owner->setState(new FSS_Transfering(owner, from));
    } else {
        owner->setState(new FSS_NoNeededParts(owner));
        DownloadState::postMessage(msgOfferPeer, from);
    }
    return true;
}

bool FSS_WaitForChunks::slotEnded(Peer* from) {
    if (from != peer)
        return false;
    // The slot has ended, so there is none to offer.
    source->setState(new FSS_OnQueue(source));
    return true;
}

void FSS_WaitForChunks::peerClosed(Peer* from) {
    if (from == peer)
        source->setState(new FSS_BadSource(source));
}

void FSS_WaitForChunks::fileNotFound(Peer* from) {
    if (from != peer)
        return;
    source->setState(new FSS_BadSource(source));
    DownloadState::postMessage(msgOfferPeer, from);
}

void FSS_WaitForChunks::cancel() {
    // Copied because setState deletes this object, and the post still needs the connection.
    Peer* held = peer;
    source->setState(new FSS_BadSource(source));
    DownloadState::postMessage(msgOfferPeer, held);
}

void FSS_WaitForChunks::stop() {
    cancel();
}

bool FSS_WaitForChunks::askHashSet() {
    peer->askHashSet(source->getDownload()->getHash());
    return true;
}
