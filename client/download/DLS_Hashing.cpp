/*
 * Ends or pauses a download's hash check by swapping states; a pause leaves the queued check
 * alone, so its end reaches whichever hashing state is then current.
 */
#include "client/download/DLS_Hashing.h"

#include "client/app/CoreUIInterface.h"
#include "client/app/LanguageTexts.h"
#include "client/download/DLS_PausedHashing.h"
#include "client/download/DLS_Queued.h"
#include "client/download/Download.h"
#include "framework/UIInterface.h"

DLS_Hashing::DLS_Hashing(Download* download) : DownloadState(download, STRINGS_DL_STATUS_HASHING) {}

void DLS_Hashing::refuseCancel(Download* download) {
    globalUI->println("%s", languageText(STRINGS_CANT_CANCEL_HASH));
    globalCoreUI->downloadAdded(download);
}

void DLS_Hashing::cancel() {
    refuseCancel(download);
}

void DLS_Hashing::pause() {
    Download* owner = download;
    owner->setState(new DLS_PausedHashing(owner));
}

void DLS_Hashing::hashDone() {
    // Copied first because setState deletes this state, and its download member with it.
    Download* owner = download;
    owner->setState(new DLS_Queued(owner));
    postMessage(msgAllocateDisk, nullptr);
}
