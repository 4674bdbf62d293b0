// FSS_WaitForConnection ("Waiting for Connection"): a connection or a
// callback is under way; the source is dropped after 240 s without one.
#pragma once

#include "client/download/FileSourceState.h"

class FSS_WaitForConnection : public FileSourceState {
public:
    static constexpr int timeoutMs = 240000;

    explicit FSS_WaitForConnection(FileSource* source);
    void peerConnected(Peer* peer) override;
    bool callbackFailed(uint32_t serverIp, uint32_t id) override;
    bool connectFailed(uint32_t id, int port) override;
    bool tick(int ms) override;

private:
    int elapsed = 0;
};
