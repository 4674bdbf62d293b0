// FSS_OnQueue ("On Queue"): waits in the source's upload queue for the slot;
// asked again after 600 s.
#pragma once

#include "client/download/FSS_Unasked.h"

class FSS_OnQueue : public FSS_Unasked {
public:
    static constexpr int timeoutMs = 600000;

    explicit FSS_OnQueue(FileSource* source);
    // Already queued: no token used.
    bool tryConnect() override { return false; }
    // The remote queue knows this client by its old ID.
    void ownIdChanged() override;
    bool tick(int ms) override;

private:
    int elapsed = 0;
};
