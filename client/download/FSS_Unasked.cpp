#include "client/download/FSS_Unasked.h"

#include "client/app/ClientApp.h"
#include "client/download/DownloadState.h"
#include "client/download/FSS_BadSource.h"
#include "client/download/FSS_OnQueue.h"
#include "client/download/FSS_Transfering.h"
#include "client/download/FSS_WaitForChunks.h"
#include "client/download/FSS_WaitForConnection.h"
#include "client/download/FileSource.h"
#include "client/download/RemoteQueueList.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"

FSS_Unasked::FSS_Unasked(FileSource* source) : FileSourceState(source, "Unasked") {}

FSS_Unasked::FSS_Unasked(FileSource* source, const char* status)
    : FileSourceState(source, status) {}

bool FSS_Unasked::tryConnect() {
    FileSource* owner = source;
    if (clientList.peerCount() + 1 >= preferences.maxCon.load())
        return true;
    if (remoteQueueList.askedRecently(owner->getUser())) {
        // The place in that user's queue still stands.
        owner->setState(new FSS_OnQueue(owner));
        return true;
    }
    PeerRef peer;
    switch (clientList.connect(owner->getUser(), &peer)) {
        case 0:
            // A connection on which nothing has arrived yet is not announced
            // when it closes: wait for its hello answer, which announces it.
            // One already taken down is not announced again either. Under
            // the download's lock, one not yet gone is announced to this
            // source when it goes.
            if (peer->hasReceived() && !peer->isGone())
                owner->startTalking(peer.get());
            else
                owner->setState(new FSS_WaitForConnection(owner));
            break;
        case 1:
            owner->setState(new FSS_WaitForConnection(owner));
            break;
        case 2:
        case 3:
            owner->setState(new FSS_BadSource(owner));
            break;
        default:
            break;
    }
    return true;
}

bool FSS_Unasked::slotGranted(Peer* peer) {
    FileSource* owner = source;
    if (!peer->isUser(owner->getUser()))
        return false;
    if (owner->getBitmap() != nullptr) {
        if (owner->offersNeededPart()) {
            owner->setState(new FSS_Transfering(owner, peer));
        } else if (peer->askFileStatus(owner->getDownload())) {
            owner->setState(new FSS_WaitForChunks(owner, peer));
        } else {
            owner->setState(new FSS_BadSource(owner));
            DownloadState::postMessage(msgOfferPeer, peer);
        }
        return true;
    }
    if (peer->askFileStatus(owner->getDownload())) {
        owner->setState(new FSS_WaitForChunks(owner, peer));
    } else {
        owner->takeOnePartMap();
        owner->setState(new FSS_Transfering(owner, peer));
    }
    return true;
}
