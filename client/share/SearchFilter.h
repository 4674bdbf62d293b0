// SearchFilter: the words of "filters.txt" that drop search results. A
// result some of whose text tags contain any of the words, ignoring ASCII
// case, is removed before the user interface sees it.
//
// "filters.txt" is a text file of words or phrases, one per line, read in
// pieces of at most 255 characters (a longer line gives several words); each
// piece is cut at its first line feed and then at its first carriage return,
// and an empty piece is skipped.
//
// The words are matched one after another as a flat list (the same answer as
// an OR of one keyword condition per word), so a long file costs no depth.
#pragma once

#include "framework/containers/LL.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_mutex.h"

class Meta;
class MetaList;

class SearchFilter {
public:
    // The longest text getText gives, without its terminator.
    static constexpr int maxTextLength = 4999;

    SearchFilter();
    // Deletes every word.
    ~SearchFilter();
    SearchFilter(const SearchFilter&) = delete;
    SearchFilter& operator=(const SearchFilter&) = delete;

    // Empties the filter, remembers path and reads the words from it; false
    // when the file cannot be opened (the filter then stays empty).
    bool load(const char* path) ZQ_EXCLUDES(filterLock);
    // Appends a copy of text as a word unless it is empty or null.
    void addWord(const char* text) ZQ_EXCLUDES(filterLock);
    // Whether some word is contained in some text tag of record; false
    // without words.
    bool matches(Meta* record) ZQ_EXCLUDES(filterLock);
    // Removes from list and deletes every record that matches. Takes the
    // list's lock inside the filter's own.
    void filterList(MetaList* list) ZQ_EXCLUDES(filterLock);
    // The words, each followed by "\n", into text; cut at maxTextLength
    // characters.
    void getText(zq_str* text) ZQ_EXCLUDES(filterLock);
    // Writes text as it is into path (null: the file last loaded), created or
    // truncated; false when the file cannot be opened or written.
    bool saveText(const char* text, const char* path = nullptr) ZQ_EXCLUDES(filterLock);
    // Deletes every word.
    void clear() ZQ_EXCLUDES(filterLock);

    int wordCount() ZQ_EXCLUDES(filterLock);

private:
    void addWordLocked(const char* text) ZQ_REQUIRES(filterLock);
    bool matchesLocked(Meta* record) ZQ_REQUIRES(filterLock);
    void clearLocked() ZQ_REQUIRES(filterLock);

    // Guards the filter words: the work queue reloads them while the
    // index-server link filters results on the socket-loop thread. Under it
    // filterList locks the results list; nothing else is locked under it.
    zq_mutex filterLock;
    zq_str filterPath ZQ_GUARDED_BY(filterLock);
    // One keyword condition (SN_FindStr, owned) per word, in file order.
    LL filterNodes ZQ_GUARDED_BY(filterLock);
    // The words as read (owned zq_str), in file order.
    LL filterWords ZQ_GUARDED_BY(filterLock);
};
