// DLS_Done: a download that takes no more events: "Done" (7), "Error
// loading." (9), "Completing" (10, the whole file is being checked and
// moved), "Complete" (11), "Corrupted" (12) or "Error hashing." (13).
#pragma once

#include "client/download/DownloadState.h"

class DLS_Done : public DownloadState {
public:
    // Sets the download's rate to 0.
    explicit DLS_Done(Download* download, int statusCode = 7);
    // A finished download cannot be cancelled.
    void cancel() override {}
    bool isDone() override { return true; }
};
