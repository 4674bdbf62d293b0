// FSS_WaitForChunks ("Waiting for Chunks"): a slot was granted; waits for
// the source's part map before transferring.
#pragma once

#include "client/download/FileSourceState.h"

class FSS_WaitForChunks : public FileSourceState {
public:
    FSS_WaitForChunks(FileSource* source, Peer* peer);
    bool gotFileStatus(Peer* peer, const BoolArray* map) override;
    bool slotEnded(Peer* peer) override;
    void peerClosed(Peer* peer) override;
    void fileNotFound(Peer* peer) override;
    // Gives the slot to the other downloads.
    void cancel() override;
    void stop() override;
    bool askHashSet() override;

private:
    Peer* peer;
};
