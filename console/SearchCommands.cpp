#include "console/SearchCommands.h"

#include <cstdio>
#include <cstring>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/pool/DLPool.h"
#include "client/settings/Preferences.h"
#include "console/CommandArgs.h"
#include "console/ConClientApp.h"
#include "framework/SN_FindStr.h"
#include "framework/SN_StrTagCompare.h"
#include "framework/Search.h"
#include "framework/SearchNode.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "zqmin/fs/zq_fs.h"

namespace {

constexpr double kMegabyte = 1048576.0;
constexpr int kMegabyteBytes = 1048576;

// The names "vd" gives the priorities 0 (low), 1 (normal) and 2 (high).
const char* priorityName(int priority) {
    static const char* const names[] = {"Low", "Normal", "High"};
    return priority >= 0 && priority <= 2 ? names[priority] : "";
}

// A copy of the n-th record (from 1) of list, taken under its lock so that a
// result list arriving meanwhile cannot free it under the copy; null when
// there is none. The download gets its own record: the list keeps its own.
FileMeta* copyOfEntry(MetaList* list, int n) {
    if (n <= 0)
        return nullptr;
    list->lock();
    FileMeta* found = static_cast<FileMeta*>(list->getList()->getUnlocked(n - 1));
    FileMeta* copy = found != nullptr ? new FileMeta(found) : nullptr;
    list->unlock();
    return copy;
}

}  // namespace

bool SearchCommands::searchWords(const char* line, std::string* text, std::string* type) {
    CommandArgs args(line);
    std::string words;
    std::string kind;
    for (int i = 1; i <= maxSearchWords; i++) {
        const char* word = args.token(i);
        if (word == nullptr)
            break;
        if (word[0] == '-') {
            kind = word + 1;
            continue;
        }
        words += word;
        words += ' ';
        if (words.size() > maxSearchText)
            words.resize(maxSearchText);
    }
    if (words.empty())
        return false;
    // The blank after the last word (or the character cut there).
    words.pop_back();
    *text = words;
    *type = kind;
    return true;
}

void SearchCommands::search(Servant*, char* line) {
    std::string text;
    std::string type;
    if (!searchWords(line, &text, &type)) {
        globalUI->println("No search string.\n");
        return;
    }
    Search* search = new Search();
    if (!type.empty())
        search->add(new SN_StrTagCompare(SpecialTagTable[ST_TYPE].code, type.c_str()), SEARCH_AND);
    search->add(new SN_FindStr(text.c_str()), SEARCH_AND);
    clientApp.search(search);
}

void SearchCommands::extendSearch(Servant*, char*) {
    if (!clientApp.extendSearch())
        globalUI->println("%s", languageText(21));
}

void SearchCommands::viewResults(Servant* servant, char*) {
    servant->printList(&conClientApp.results);
}

void SearchCommands::download(Servant*, char* line) {
    CommandArgs args(line);
    FileMeta* record = copyOfEntry(&conClientApp.results, args.number(1));
    if (record == nullptr) {
        globalUI->println("Invalid Result number\n");
        return;
    }
    conClientApp.post(msgDownload, record);
}

FileMeta* SearchCommands::parseLink(const char* line) {
    const char* link = strstr(line, "|file|");
    if (link == nullptr)
        return nullptr;
    char name[maxLinkField + 1] = "";
    char size[32] = "";
    char hash[maxLinkField + 1] = "";
    // The size is read as text first (after any blanks, as a number would
    // be), so that a sign or a value beyond 32 bits is seen instead of
    // wrapping into some other size.
    const int fields = sscanf(link, "|file|%512[^|]| %31[0-9+-]|%512[0-9a-fA-F]", name, size, hash);
    if (fields < 3) {
        globalUI->println("This is not a valid trw7-link. see help screen for format required.");
        return nullptr;
    }
    // A file of 2^31 bytes or more does not fit the 32-bit sizes of the
    // records, and one of 0 bytes has nothing to download.
    const char* digits = size[0] == '+' ? size + 1 : size;
    char* end = nullptr;
    const unsigned long long bytes =
        digits[0] >= '0' && digits[0] <= '9' ? strtoull(digits, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || bytes == 0 || bytes > 0x7FFFFFFFull) {
        globalUI->println("Invalid file size in trw7-link.");
        return nullptr;
    }
    FileMeta* record = new FileMeta();
    // The record keeps the name as the link gives it; the download makes a
    // safe file name of it before any path is built.
    record->setName(name);
    const int value = static_cast<int>(bytes);
    record->setSpecialTag(ST_SIZE, &value);
    if (!record->hash.fromString(hash)) {
        delete record;
        globalUI->println("Invalid hash in trw7-link.");
        return nullptr;
    }
    return record;
}

void SearchCommands::downloadLink(Servant*, char* line) {
    FileMeta* record = parseLink(line);
    if (record != nullptr)
        conClientApp.post(msgDownload, record);
}

void SearchCommands::downloadMember(Servant*, char* line) {
    CommandArgs args(line);
    MetaList* collection = conClientApp.selectedCollection;
    if (collection == nullptr || args.token(1) == nullptr) {
        globalUI->println("No Collection selected.\n");
        return;
    }
    FileMeta* record = copyOfEntry(collection, args.number(1));
    if (record == nullptr) {
        globalUI->println("Invalid Part number.\n");
        return;
    }
    const char* name = record->getName();
    globalUI->println("Downloading: %s\n", name != nullptr ? name : "");
    conClientApp.post(msgDownload, record);
}

void SearchCommands::changeDownload(Servant*, char* line) {
    CommandArgs args(line);
    const char* option = args.token(2);
    if (args.token(1) == nullptr || option == nullptr)
        return;
    const int n = args.number(1);
    if (n == 0) {
        globalUI->println("Invalid Download number.\n");
        return;
    }
    if (n < 0)
        return;
    // A reference of its own, taken while the console's list still holds
    // one: the download may leave the pool and that list at any moment, and
    // a pause, resume or cancel runs later on the work queue, which gives the
    // reference back.
    conClientApp.downloads.lock();
    Download* download = static_cast<Download*>(conClientApp.downloads.getUnlocked(n - 1));
    if (download != nullptr)
        download->addRef();
    conClientApp.downloads.unlock();
    if (download == nullptr)
        return;
    switch (option[0]) {
        case 'c':
            conClientApp.post(msgCancel, download);
            return;
        case 'p':
            conClientApp.post(msgPause, download);
            return;
        case 'r':
            conClientApp.post(msgResume, download);
            return;
        case 'l':
            download->setPriority(0);
            break;
        case 'n':
            download->setPriority(1);
            break;
        case 'h':
            download->setPriority(2);
            break;
        default:
            // "v" and any other letter do nothing.
            break;
    }
    download->release();
}

void SearchCommands::viewDownloads(Servant*, char*) {
    globalUI->println("File Name\tStatus\tSize\tTransfered\tSpeed\tAvailable\tPriority");
    LLsafe* downloads = &conClientApp.downloads;
    downloads->lock();
    LLNode* cursor = nullptr;
    int i = 1;
    while (void* value = LL::iterate(downloads, &cursor)) {
        Download* download = static_cast<Download*>(value);
        globalUI->println("(%d) %s:", i++, download->getName());
        // A download whose lock stays busy shows no state rather than wait.
        const int code = download->statusCode();
        PartialFile* file = download->getPartialFile();
        const uint32_t received = file != nullptr ? file->getTransferred() : 0;
        globalUI->println("\t\t%s\t%dk\t%dk\t%.2f\t%d%%\t%s", code != 0 ? languageText(code) : "",
                          static_cast<int>(download->getSize() / 1024),
                          static_cast<int>(received / 1024),
                          static_cast<double>(download->getRate()),
                          static_cast<int>(100.0f * download->availability()),
                          priorityName(download->getPriority()));
    }
    downloads->unlock();
    globalUI->println("Total: %.2f (%.2f)", static_cast<double>(preferences.downRate.load()),
                      static_cast<double>(preferences.maxDownSpeed.load()));
}

void SearchCommands::space(Servant*, char*) {
    const zq_str temp = preferences.getTempDir();
    const zq_str incoming = preferences.getIncomingDir();
    globalUI->println(
        "Space free on temp partion:     %.2fMB",
        static_cast<double>(zq_get_free_space(temp.get() ? temp.get() : "")) / kMegabyte);
    globalUI->println(
        "Space free on incoming partion: %.2fMB",
        static_cast<double>(zq_get_free_space(incoming.get() ? incoming.get() : "")) / kMegabyte);
    const uint64_t needed = dlPool.allocateDisk();
    globalUI->println("Space needed by downloads:      %.2fMB",
                      static_cast<double>(needed) / kMegabyte);
    LLsafe* downloads = dlPool.downloads();
    downloads->lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(downloads, &cursor)) {
        Download* download = static_cast<Download*>(value);
        const int wholeMegabytes = download->diskSpaceNeeded() / kMegabyteBytes;
        globalUI->println("(%.2fMB) :\t %s ", static_cast<double>(wholeMegabytes),
                          download->getName());
    }
    downloads->unlock();
}
