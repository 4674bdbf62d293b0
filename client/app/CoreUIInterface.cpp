/*
 * Holds the fallback bodies that an interface inherits for the events it does not override, and
 * the globalCoreUI pointer the core reports through. None of these bodies reads or changes a
 * member, so events arriving on several threads at once need no lock here.
 */
#include "client/app/CoreUIInterface.h"

#include "client/files/FileList.h"

UIPointer<CoreUIInterface> globalCoreUI;

CoreUIInterface::~CoreUIInterface() = default;

void CoreUIInterface::serverConnected(const char*) {}
void CoreUIInterface::serverDisconnected() {}
void CoreUIInterface::serverStats(int, int) {}
void CoreUIInterface::extendingTo(const char*) {}
void CoreUIInterface::addSearchResult(FileMeta*) {}

void CoreUIInterface::searchResults(FileList* results, bool) {
    // The receiver owns the records as well as the list: a list's destructor
    // frees only the list, so the records go first.
    if (!results)
        return;
    results->deleteAll();
    delete results;
}

// No reference is taken here, so downloadRemoved has none to release; an override that adds one
// must override both events.
void CoreUIInterface::downloadAdded(Download*) {}
void CoreUIInterface::downloadRemoved(Download*) {}
void CoreUIInterface::uploadAdded(Upload*) {}
void CoreUIInterface::uploadRemoved(Upload*) {}
void CoreUIInterface::uploadSlotAdded(UploadSlot*, const char*) {}
void CoreUIInterface::uploadSlotRemoved(UploadSlot*) {}
// Unlike searchResults, this must not delete the list, because the friend list still holds it.
void CoreUIInterface::gotUserFileList(FileList*) {}
void CoreUIInterface::hashingStatus(const char*) {}
void CoreUIInterface::friendsChanged() {}
void CoreUIInterface::spareEvent1() {}
void CoreUIInterface::spareEvent2() {}
void CoreUIInterface::spareEvent3() {}
void CoreUIInterface::callText(ChatCall*, const char*) {}
void CoreUIInterface::callChanged(ChatCall*) {}
LLsafe* CoreUIInterface::uploads() {
    return nullptr;
}
LLsafe* CoreUIInterface::downloads() {
    return nullptr;
}
void CoreUIInterface::loadFinished() {}
