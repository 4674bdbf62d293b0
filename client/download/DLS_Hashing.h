// DLS_Hashing ("Hashing..."): a resumed download whose verified parts the
// hashing thread checks again; it drops data and cannot be cancelled.
#pragma once

#include "client/download/DownloadState.h"

class DLS_Hashing : public DownloadState {
public:
    explicit DLS_Hashing(Download* download);
    // Prints "Can't cancel while hashing." and shows the download again.
    void cancel() override;
    // DLS_PausedHashing: the pause outlasts the check.
    void pause() override;
    // DLS_Queued, and the pool allocates the disk again.
    void hashDone() override;

    // The cancel of both hashing states.
    static void refuseCancel(Download* download);
};
