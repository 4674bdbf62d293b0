/*
 * Leaves the wait for disk space either to paused or, once room is found, back to queued.
 */
#include "client/download/DLS_DiskFull.h"

#include "client/download/DLS_Paused.h"
#include "client/download/DLS_Queued.h"
#include "client/download/Download.h"
#include "client/app/LanguageTexts.h"

DLS_DiskFull::DLS_DiskFull(Download* download)
    : DownloadState(download, STRINGS_DL_STATUS_DISKFULL) {}

void DLS_DiskFull::pause() {
    Download* owner = download;
    owner->setState(new DLS_Paused(owner));
}

int DLS_DiskFull::diskAvailable() {
    // Computed before setState, while this state is still the current one.
    const int need = diskSpaceNeeded();
    Download* owner = download;
    owner->setState(new DLS_Queued(owner));
    return need;
}
