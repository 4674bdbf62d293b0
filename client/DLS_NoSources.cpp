/*
 * Adds up tick time until waitMs is reached, then hands over to DLS_Queued; a pause before that
 * discards the time waited along with this object.
 */
#include "client/DLS_NoSources.h"

#include "client/DLS_Paused.h"
#include "client/DLS_Queued.h"
#include "client/Download.h"
#include "client/LanguageTexts.h"

DLS_NoSources::DLS_NoSources(Download* download)
    : DownloadState(download, STRINGS_DL_STATUS_NOSOURCES) {}

void DLS_NoSources::tick(int ms) {
    waited += ms;
    if (waited >= waitMs) {
        Download* owner = download;
        owner->setState(new DLS_Queued(owner));
    }
}

void DLS_NoSources::pause() {
    Download* owner = download;
    owner->setState(new DLS_Paused(owner));
}
