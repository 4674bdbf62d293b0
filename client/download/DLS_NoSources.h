// DLS_NoSources ("No Sources"): waits 20 minutes, then queues the download
// again.
#pragma once

#include "client/download/DownloadState.h"

class DLS_NoSources : public DownloadState {
public:
    static constexpr int waitMs = 1200001;

    explicit DLS_NoSources(Download* download);
    void tick(int ms) override;
    void pause() override;
    // DLS_DiskFull: it would start without space when its wait is over.
    void diskFull() override;

private:
    int waited = 0;
};
