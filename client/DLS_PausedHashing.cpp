/*
 * Keeps a download paused through its hash check: hashDone leads to DLS_Paused instead of the
 * queue, and cancel is refused as in DLS_Hashing.
 */
#include "client/DLS_PausedHashing.h"

#include "client/DLS_Hashing.h"
#include "client/DLS_Paused.h"
#include "client/Download.h"
#include "client/LanguageTexts.h"

DLS_PausedHashing::DLS_PausedHashing(Download* download)
    : DownloadState(download, STRINGS_DL_STATUS_HASHING) {}

void DLS_PausedHashing::cancel() {
    DLS_Hashing::refuseCancel(download);
}

void DLS_PausedHashing::hashDone() {
    Download* owner = download;
    owner->setState(new DLS_Paused(owner));
}
