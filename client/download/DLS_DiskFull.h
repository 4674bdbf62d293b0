// DLS_DiskFull ("Insufficient Disk Space."): waits until the pool's disk
// allocation finds room for the rest of the file.
#pragma once

#include "client/download/DownloadState.h"

class DLS_DiskFull : public DownloadState {
public:
    explicit DLS_DiskFull(Download* download);
    void pause() override;
    // Takes the bytes still needed, queues the download again and returns
    // them (the pool reserves them).
    int diskAvailable() override;
};
