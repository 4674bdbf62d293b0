/*
 * Keeps a download idle until a resume queues it.
 */
#include "client/download/DLS_Paused.h"

#include "client/app/LanguageTexts.h"
#include "client/download/DLS_Queued.h"
#include "client/download/Download.h"

DLS_Paused::DLS_Paused(Download* download) : DownloadState(download, STRINGS_DL_STATUS_PAUSED) {
    // The rate is stored in the download and would otherwise outlive the transfer.
    download->setRate(0.0f);
}

void DLS_Paused::resume() {
    Download* owner = download;
    owner->setState(new DLS_Queued(owner));
    postMessage(msgAllocateDisk, nullptr);
}
