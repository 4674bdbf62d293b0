// DLS_Paused ("Paused"): the user paused the download; resuming queues it.
#pragma once

#include "client/download/DownloadState.h"

class DLS_Paused : public DownloadState {
public:
    // Sets the download's rate to 0.
    explicit DLS_Paused(Download* download);
    bool isPaused() override { return true; }
    // DLS_Queued, and the pool allocates the disk again.
    void resume() override;
};
