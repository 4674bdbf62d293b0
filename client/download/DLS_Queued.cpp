/*
 * Polls the pool's flag on each tick and starts the download once it is set.
 */
#include "client/download/DLS_Queued.h"

#include "client/pool/DLPool.h"
#include "client/download/DLS_DiskFull.h"
#include "client/download/DLS_Downloading.h"
#include "client/download/DLS_Paused.h"
#include "client/download/Download.h"
#include "client/app/LanguageTexts.h"

// Download's constructor builds this state before its progress, partialFile and rate members
// exist, so nothing here may use them.
DLS_Queued::DLS_Queued(Download* download) : DownloadState(download, STRINGS_DL_STATUS_QUEUED) {}

void DLS_Queued::tick(int ms) {
    if (!dlPool.mayConnect.load())
        return;
    Download* owner = download;
    DLS_Downloading* next = new DLS_Downloading(owner);
    owner->setState(next);
    // This state is already deleted, so the tick goes through the local pointer.
    next->tick(ms);
}

void DLS_Queued::pause() {
    Download* owner = download;
    owner->setState(new DLS_Paused(owner));
}

void DLS_Queued::diskFull() {
    Download* owner = download;
    owner->setState(new DLS_DiskFull(owner));
}
