/*
 * Waits until the user connects, an attempt is reported as failed, or the time runs out.
 */
#include "client/download/FSS_WaitForConnection.h"

#include "client/download/FSS_BadSource.h"
#include "client/download/FileSource.h"
#include "client/peer/Peer.h"
#include "client/download/RemoteQueueList.h"

FSS_WaitForConnection::FSS_WaitForConnection(FileSource* source)
    : FileSourceState(source, "Waiting for Connection") {}

void FSS_WaitForConnection::peerConnected(Peer* peer) {
    // startTalking always sets another state, so this object is gone when it returns.
    if (peer->isUser(source->getUser()))
        source->startTalking(peer);
}

bool FSS_WaitForConnection::callbackFailed(uint32_t serverIp, uint32_t id) {
    FileSource* owner = source;
    const UserMeta* user = owner->getUser();
    // The ID counts only together with its server: the same ID reported for another server leaves
    // this source waiting.
    if (user->clientId != id || user->serverIp != serverIp)
        return false;
    remoteQueueList.removeByLowId(serverIp, id);
    owner->setState(new FSS_BadSource(owner));
    return true;
}

bool FSS_WaitForConnection::connectFailed(uint32_t id, int port) {
    FileSource* owner = source;
    const UserMeta* user = owner->getUser();
    // The port is compared as 16 bits, so -3074 matches 62462.
    if (user->clientId != id || user->port != uint16_t(port))
        return false;
    remoteQueueList.removeById(id, port);
    owner->setState(new FSS_BadSource(owner));
    return true;
}

bool FSS_WaitForConnection::tick(int ms) {
    elapsed += ms;
    // At exactly 240000 ms the source is still kept; beyond that, false drops it.
    return elapsed <= timeoutMs;
}
