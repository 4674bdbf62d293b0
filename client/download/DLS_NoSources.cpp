/*
 * Adds up tick time until the download may queue again; each new object starts its wait from zero.
 */
#include "client/download/DLS_NoSources.h"

#include "client/download/DLS_DiskFull.h"
#include "client/download/DLS_Paused.h"
#include "client/download/DLS_Queued.h"
#include "client/download/Download.h"
#include "client/app/LanguageTexts.h"

DLS_NoSources::DLS_NoSources(Download* download)
    : DownloadState(download, STRINGS_DL_STATUS_NOSOURCES) {}

void DLS_NoSources::tick(int ms) {
    waited += ms;
    // With ticks of 1000 ms, 1200 of them give 1200000, one short of waitMs, so the 1201st queues
    // the download.
    if (waited >= waitMs) {
        Download* owner = download;
        owner->setState(new DLS_Queued(owner));
    }
}

void DLS_NoSources::pause() {
    Download* owner = download;
    owner->setState(new DLS_Paused(owner));
}

void DLS_NoSources::diskFull() {
    Download* owner = download;
    owner->setState(new DLS_DiskFull(owner));
}
