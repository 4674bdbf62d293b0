#include "console/CLUI.h"

#include "client/download/Download.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/app/LanguageTexts.h"
#include "client/upload/Upload.h"
#include "console/ConClientApp.h"
#include "zqmin/zq_error.h"

namespace {

// "Extending to:"
constexpr int extendingText = 22;

}  // namespace

CLUI::~CLUI() = default;

void CLUI::serverConnected(const char* serverName) {
    zq_debug_printf("Connected to: %s\n", serverName != nullptr ? serverName : "");
}

void CLUI::serverDisconnected() {
    zq_debug_printf("Disconnected\n");
    conClientApp.users = 0;
    conClientApp.files = 0;
}

void CLUI::serverStats(int files, int users) {
    conClientApp.files = files;
    conClientApp.users = users;
}

void CLUI::extendingTo(const char* serverName) {
    println("%s %s", languageText(extendingText), serverName != nullptr ? serverName : "");
}

void CLUI::addSearchResult(FileMeta* result) {
    if (result != nullptr)
        conClientApp.results.add(result);
}

void CLUI::searchResults(FileList* results, bool) {
    zq_debug_printf("Results returned\n");
    conClientApp.results.deleteAll();
    if (results == nullptr)
        return;
    conClientApp.results.addAll(results);
    results->clear();
    delete results;
}

void CLUI::downloadAdded(Download* download) {
    if (download == nullptr)
        return;
    // Listed once, with one reference: a download shown again (a refused
    // cancel) is already there.
    conClientApp.downloads.lock();
    if (!conClientApp.downloads.LL::contains(download)) {
        download->addRef();
        conClientApp.downloads.addUnlocked(download);
    }
    conClientApp.downloads.unlock();
}

void CLUI::downloadRemoved(Download* download) {
    if (download != nullptr && conClientApp.downloads.remove(download))
        download->release();
}

void CLUI::releaseAll() {
    while (void* value = conClientApp.downloads.removeAt(0))
        static_cast<Download*>(value)->release();
    while (void* value = conClientApp.uploads.removeAt(0))
        static_cast<Upload*>(value)->release();
}

void CLUI::uploadAdded(Upload* upload) {
    if (upload == nullptr)
        return;
    upload->addRef();
    conClientApp.uploads.add(upload);
}

void CLUI::uploadRemoved(Upload* upload) {
    if (upload != nullptr && conClientApp.uploads.remove(upload))
        upload->release();
}

LLsafe* CLUI::uploads() {
    return &conClientApp.uploads;
}

LLsafe* CLUI::downloads() {
    return &conClientApp.downloads;
}
