/*
 * Swapping between this state and DLS_Hashing does not restart the check; it only decides which
 * state follows it.
 */
#include "client/download/DLS_PausedHashing.h"

#include "client/download/DLS_Hashing.h"
#include "client/download/DLS_Paused.h"
#include "client/download/Download.h"
#include "client/app/LanguageTexts.h"

DLS_PausedHashing::DLS_PausedHashing(Download* download)
    : DownloadState(download, STRINGS_DL_STATUS_HASHING) {}

void DLS_PausedHashing::cancel() {
    DLS_Hashing::refuseCancel(download);
}

void DLS_PausedHashing::resume() {
    Download* owner = download;
    owner->setState(new DLS_Hashing(owner));
}

void DLS_PausedHashing::hashDone() {
    Download* owner = download;
    // Requests no disk allocation, which waits until DLS_Paused is resumed.
    owner->setState(new DLS_Paused(owner));
}
