// FSS_WaitForChunksBQ ("Waiting for Chunks"): waits for the source's part
// map before queueing for a slot.
#pragma once

#include "client/download/FileSourceState.h"

class FSS_WaitForChunksBQ : public FileSourceState {
public:
    FSS_WaitForChunksBQ(FileSource* source, Peer* peer);
    bool gotFileStatus(Peer* peer, const BoolArray* map) override;
    void peerClosed(Peer* peer) override;
    void fileNotFound(Peer* peer) override;
    bool askHashSet() override;

private:
    Peer* peer;
};
