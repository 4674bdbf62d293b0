// StringTable: a fixed-size array of texts indexed by number, filled from a
// language file in which line n holds text n. The client keeps one, the
// language table, from which every user-visible text of the core is fetched.
//
// Other threads print texts of the table while the console (or the remote
// controller) refills it, so a text handed out by get stays valid for as long
// as the table lives: a refill builds a new array completely and publishes it
// with one atomic pointer swap, and neither a replaced array nor a replaced
// text is freed before the table itself goes away.
#pragma once

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "zqmin/string/zq_str.h"
#include "zqmin/threads/linux/zq_mutex.h"

class StringTable {
public:
    // Longest piece of a language-file line taken as one text; a longer line
    // continues as the next texts.
    static constexpr int maxLineLength = 1023;

    // No entries, count 0.
    StringTable();
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Replaces the entries by n new ones, each the empty text.
    void alloc(int n);
    // Entry i becomes a copy of text (null counts as the empty text) when
    // 0 <= i < count; any other index is ignored.
    void set(int i, const char* text);
    // The text of entry i; null when the table has no entries or i lies
    // outside 0..count - 1.
    const char* get(int i) const;
    // The number of entries.
    int count() const;
    // Reads the language file over the present entries and returns the number
    // of lines read; 0, the table unchanged, when the file cannot be opened.
    // Lines beyond the count are read and counted but not stored. Only a
    // regular file is read: a named pipe or a device counts as one that
    // cannot be opened, and is never waited on. A line ends
    // at its line feed, its text at the first carriage return; a line of more
    // than maxLineLength characters is read in pieces of that length, each
    // piece counting as a line of its own.
    int load(const char* path);
    // Replaces the whole table at once by count entries: base[i] (null for
    // none) with the language file at path read over them, as load reads
    // it, up to its count-th line (the lines after it are never read). False,
    // the table unchanged, when path is no regular file that can be read.
    bool reload(const char* const* base, int count, const char* path);
    // Prints every entry, in order, as a line of its own through the output
    // sink, as plain text.
    void print() const;

private:
    // One published array: its texts are never changed in place except by
    // swapping a pointer to another kept text.
    struct Entries {
        explicit Entries(int n);
        int count;
        std::unique_ptr<std::atomic<const char*>[]> texts;
    };

    // An own copy of text that lives as long as the table.
    const char* keep(const char* text) ZQ_REQUIRES(writeLock);
    // Reads file's lines over fresh's entries, at most limit of them (all
    // when limit is negative); the number of lines, or -1 on a read error.
    int readLines(FILE* file, Entries* fresh, int limit = -1) ZQ_REQUIRES(writeLock);
    // Makes fresh the current array, keeping the one it replaces.
    void publish(std::unique_ptr<Entries> fresh) ZQ_REQUIRES(writeLock);

    std::atomic<Entries*> current;
    // Writers (alloc, set, load) take turns; readers take no lock. A leaf:
    // nothing else is locked while it is held; a language change holds the
    // preferences' language lock around a reload.
    zq_mutex writeLock;
    // Every array ever published and every text ever stored.
    std::vector<std::unique_ptr<Entries>> arrays ZQ_GUARDED_BY(writeLock);
    std::deque<zq_str> texts ZQ_GUARDED_BY(writeLock);
};
