/*
 * Holds the filter words twice, as text for getText and as conditions for matching, and drops the
 * search records that meet a condition. addWordLocked fills both lists and clearLocked empties
 * both, so they stay in step. Public methods take filterLock once and leave the work to the Locked
 * helpers. saveText writes the file without touching the words in memory; a load has to follow
 * before the new text filters anything.
 */
#include "client/share/SearchFilter.h"

#include <cstdio>
#include <cstring>

#include "framework/Meta.h"
#include "framework/MetaList.h"
#include "framework/SN_FindStr.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/zq_error.h"

namespace {
// One piece of a line: up to 255 characters and the terminator, so that a
// longer line gives several words.
constexpr int pieceSize = 256;
// The filter file is the user's own text: read and write for everyone the
// umask allows.
constexpr int filterFileMode = 0666;
}  // namespace

SearchFilter::SearchFilter() = default;

SearchFilter::~SearchFilter() {
    clear();
}

// The old words go and the path is stored before anything can fail, so after a failed load the
// filter is empty and saveText still knows its default target.
bool SearchFilter::load(const char* path) {
    zq_lock lock(&filterLock);
    clearLocked();
    filterPath = path;
    if (path == nullptr) {
        return false;
    }
    char native[pieceSize];
    // A path that does not fit the local buffer counts as one that cannot be opened.
    if (!zq_native_path_fits(path, native, sizeof(native))) {
        return false;
    }
    FILE* file = std::fopen(native, "r");
    if (file == nullptr) {
        return false;
    }
    char piece[pieceSize];
    // fgets stores at most 255 characters a call, so a line of 300 gives two words, of 255 and 45
    // characters.
    while (std::fgets(piece, sizeof(piece), file) != nullptr) {
        // strcspn gives the full length when the character is absent, so the write then lands on
        // the terminator and changes nothing.
        piece[std::strcspn(piece, "\n")] = '\0';
        piece[std::strcspn(piece, "\r")] = '\0';
        addWordLocked(piece);
    }
    std::fclose(file);
    return true;
}

void SearchFilter::addWord(const char* text) {
    zq_lock lock(&filterLock);
    addWordLocked(text);
}

bool SearchFilter::matches(Meta* record) {
    zq_lock lock(&filterLock);
    return matchesLocked(record);
}

// A matching record is deleted here, so the caller must keep no pointer to one across the call.
void SearchFilter::filterList(MetaList* list) {
    if (list == nullptr) {
        return;
    }
    zq_lock lock(&filterLock);
    if (filterNodes.first() == nullptr) {
        return;
    }
    // Collected first and removed afterwards, so the list's lock is taken
    // only by the list's own operations.
    LL dropped;
    list->lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list->getList(), &cursor)) {
        if (matchesLocked(static_cast<Meta*>(value))) {
            dropped.add(value);
        }
    }
    list->unlock();
    cursor = nullptr;
    while (void* value = LL::iterate(&dropped, &cursor)) {
        // Taken off the list before it is deleted, so the list never holds a pointer to a freed
        // record.
        list->remove(static_cast<Meta*>(value));
        delete static_cast<Meta*>(value);
    }
}

// Each word costs its length plus one for the line feed. With 9 characters of room left, a word of
// 12 is cut to its first 9 and loses its line feed; the room is then 0 and the walk ends.
void SearchFilter::getText(zq_str* text) {
    if (text == nullptr) {
        return;
    }
    zq_lock lock(&filterLock);
    zq_str all("");
    int length = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&filterWords, &cursor)) {
        const zq_str* word = static_cast<zq_str*>(value);
        const int room = maxTextLength - length;
        if (room <= 0) {
            break;
        }
        const int wordLength = word->length();
        if (wordLength + 1 <= room) {
            all.append(word->get());
            all.append("\n");
            length += wordLength + 1;
        } else {
            // What would pass the limit is cut.
            zq_str line(word->get());
            line.append("\n");
            zq_str cut(line.get(), room);
            all.append(cut.get());
            length += room;
        }
    }
    *text = all;
}

// Null text writes an empty file. The lock is held through the write, so a load on this object
// cannot read the file halfway.
bool SearchFilter::saveText(const char* text, const char* path) {
    zq_lock lock(&filterLock);
    const char* target = path != nullptr ? path : filterPath.get();
    if (target == nullptr || target[0] == '\0') {
        return false;
    }
    const char* bytes = text != nullptr ? text : "";
    return zq_save_file(target, bytes, static_cast<unsigned>(std::strlen(bytes)), filterFileMode);
}

void SearchFilter::clear() {
    zq_lock lock(&filterLock);
    clearLocked();
}

int SearchFilter::wordCount() {
    zq_lock lock(&filterLock);
    return filterWords.count();
}

// The sole place that adds to either list; adding to one alone would let getText show words that
// do not filter, or the reverse.
void SearchFilter::addWordLocked(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    filterWords.add(new zq_str(text));
    filterNodes.add(new SN_FindStr(text));
}

bool SearchFilter::matchesLocked(Meta* record) {
    if (record == nullptr) {
        return false;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&filterNodes, &cursor)) {
        if (static_cast<SN_FindStr*>(value)->match(record)) {
            return true;
        }
    }
    return false;
}

// removeAt gives null on an empty list, which ends each loop; addWordLocked never stores a null
// that could end it early.
void SearchFilter::clearLocked() {
    while (void* value = filterWords.removeAt(0)) {
        delete static_cast<zq_str*>(value);
    }
    while (void* value = filterNodes.removeAt(0)) {
        delete static_cast<SN_FindStr*>(value);
    }
}
