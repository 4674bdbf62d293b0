/*
 * Turns core events into console output and into the state that console commands read from
 * conClientApp. Printed text is formatted and made showable by shown, then passed to the base
 * class as plain data. Downloads and uploads are listed with one counted reference per entry,
 * which is released on removal or in releaseAll, whereas search results are owned outright by the
 * results list.
 */
#include "console/CLUI.h"

#include <cstdio>

#include "client/download/Download.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/app/LanguageTexts.h"
#include "client/upload/Upload.h"
#include "console/ConClientApp.h"
#include "zqmin/string/zq_showable.h"
#include "zqmin/zq_error.h"

namespace {

// "Extending to:"
constexpr int extendingText = 22;

}  // namespace

CLUI::~CLUI() = default;

std::string CLUI::shown(const char* format, va_list args) {
    std::string text;
    if (format == nullptr)
        return text;
    va_list again;
    // The measuring call uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    if (n > 0) {
        // One byte more than the text leaves room for the terminator: "abc" gives n = 3, a buffer
        // of 4, then a trim back to 3. When n is 0 or negative the text stays empty.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    // Run on the finished text, so bytes that came in through the arguments are replaced as well.
    zq_make_showable(text.data(), text.size());
    return text;
}

void CLUI::println(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = shown(format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in a name, as in "100%d", is not read as a format
    // again.
    UIInterface::println("%s", text.c_str());
}

void CLUI::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = shown(format, args);
    va_end(args);
    UIInterface::print("%s", text.c_str());
}

void CLUI::debug(const char* format, ...) {
    // Tested before any formatting, so a quiet console does no work for debug texts.
    if (!verbose)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = shown(format, args);
    va_end(args);
    UIInterface::print("%s", text.c_str());
}

void CLUI::printFlush(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = shown(format, args);
    va_end(args);
    UIInterface::printFlush("%s", text.c_str());
}

void CLUI::serverConnected(const char* serverName) {
    // The base library's console shows the name with its control bytes
    // replaced.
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
    // Comes before the null test, so a null list still clears the old results.
    conClientApp.results.deleteAll();
    if (results == nullptr)
        return;
    conClientApp.results.addAll(results);
    // The records now belong to conClientApp.results, so the incoming list is emptied without
    // deleting them before it goes itself.
    results->clear();
    delete results;
}

void CLUI::downloadAdded(Download* download) {
    if (download == nullptr)
        return;
    // Listed once, with one reference: a download shown again (a refused
    // cancel) is already there.
    LLsafe::Held held(&conClientApp.downloads);
    // The lock is already held, and it must span both the test and the append, or two calls could
    // each list the download.
    if (!conClientApp.downloads.LL::contains(download)) {
        download->addRef();
        conClientApp.downloads.addUnlocked(download);
    }
}

void CLUI::downloadRemoved(Download* download) {
    // The reference is released only if the download was listed, so a repeated removal does not
    // drop one that belongs to someone else.
    if (download != nullptr && conClientApp.downloads.remove(download))
        download->release();
}

// Each entry leaves its list before its reference is released, so the list never holds a pointer
// to an object that may be gone.
void CLUI::releaseAll() {
    while (void* value = conClientApp.downloads.removeAt(0))
        static_cast<Download*>(value)->release();
    while (void* value = conClientApp.uploads.removeAt(0))
        static_cast<Upload*>(value)->release();
}

void CLUI::uploadAdded(Upload* upload) {
    if (upload == nullptr)
        return;
    // Taken before the upload is listed, so each entry is backed by a reference from the moment
    // others can see it.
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
