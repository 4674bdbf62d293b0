/*
 * Shows a rate of 0 while paused and, on resume, queues the download before posting the disk
 * allocation message.
 */
#include "client/DLS_Paused.h"

#include "client/DLS_Queued.h"
#include "client/Download.h"
#include "client/LanguageTexts.h"

DLS_Paused::DLS_Paused(Download* download) : DownloadState(download, STRINGS_DL_STATUS_PAUSED) {
    download->setRate(0.0f);
}

void DLS_Paused::resume() {
    Download* owner = download;
    owner->setState(new DLS_Queued(owner));
    postMessage(MSG_ALLOCATE_DISK, nullptr);
}
