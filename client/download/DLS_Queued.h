// DLS_Queued ("Queued"): waits for the download pool's connection token;
// the first tick with the token set makes the download DLS_Downloading.
#pragma once

#include "client/download/DownloadState.h"

class DLS_Queued : public DownloadState {
public:
    explicit DLS_Queued(Download* download);
    // With the pool's may-connect flag set: DLS_Downloading, which runs this
    // tick at once.
    void tick(int ms) override;
    void pause() override;
    // DLS_DiskFull: it waits for space instead of starting.
    void diskFull() override;
};
