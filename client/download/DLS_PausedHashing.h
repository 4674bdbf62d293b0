// DLS_PausedHashing ("Hashing..."): a resumed download saved as paused whose
// verified parts are checked again; after the check it is paused.
#pragma once

#include "client/download/DownloadState.h"

class DLS_PausedHashing : public DownloadState {
public:
    explicit DLS_PausedHashing(Download* download);
    void cancel() override;
    // Saved as paused while it is checked.
    bool isPaused() override { return true; }
    // DLS_Hashing: active once the check is done.
    void resume() override;
    // DLS_Paused.
    void hashDone() override;
};
