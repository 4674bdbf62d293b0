// ShareList: the directories whose files the client shares. The hashing
// thread scans them; the incoming directory, where finished downloads land,
// is always one of them. Names are compared byte for byte, as texts, without
// any path normalisation.
//
// "share.dat" holds the names one after another, each as a u16 little-endian
// length and the bytes; no count, no header.
//
// The list is changed from the main thread (console commands), the socket
// loop (remote-controller command lines) and read by the work-queue thread,
// so every operation takes the list's own mutex.
#pragma once

#include "framework/containers/LL.h"
#include "zqmin/threads/zq_mutex.h"

class zq_str;

class ShareList {
public:
    ShareList();
    // Deletes every name.
    ~ShareList();
    ShareList(const ShareList&) = delete;
    ShareList& operator=(const ShareList&) = delete;

    // Appends the names of the preferences' "share.dat", then the incoming
    // directory when the file did not hold it. A missing file gives the
    // incoming directory alone; a damaged one keeps the names before the
    // damage (one debug line).
    void load() ZQ_EXCLUDES(mutex);
    void load(const char* path, const char* incomingDir) ZQ_EXCLUDES(mutex);
    // Writes the names, in order, to the preferences' "share.dat" through a
    // temporary file renamed over the old one; a failed save leaves the old
    // file as it was. False (with a debug line) when the save failed.
    bool save() ZQ_EXCLUDES(mutex);
    bool save(const char* path) ZQ_EXCLUDES(mutex);

    // Appends a new copy of each name, in order, through other's add.
    void copyTo(ShareList* other) ZQ_EXCLUDES(mutex);
    // Appends a new zq_str copy of each name, in order, to a plain list; the
    // caller owns the copies.
    void copyTo(LL* list) ZQ_EXCLUDES(mutex);
    // Appends a copy of name unless an equal name is already there; true
    // when it was added. Null is ignored.
    bool add(const char* name) ZQ_EXCLUDES(mutex);
    // Removes and deletes the first equal name; true when there was one.
    bool remove(const char* name) ZQ_EXCLUDES(mutex);
    // Empties this list and takes the names of names (zq_str* elements, not
    // taken over), duplicates dropped, then appends incomingDir when it was
    // not among them (none: the preferences' incoming directory).
    void replace(LL* names) ZQ_EXCLUDES(mutex);
    void replace(LL* names, const char* incomingDir) ZQ_EXCLUDES(mutex);
    // Deletes every name.
    void clear() ZQ_EXCLUDES(mutex);

    int count() ZQ_EXCLUDES(mutex);
    // Whether an equal name is on the list.
    bool contains(const char* name) ZQ_EXCLUDES(mutex);

private:
    bool addLocked(const char* name) ZQ_REQUIRES(mutex);
    void clearLocked() ZQ_REQUIRES(mutex);
    bool containsLocked(const char* name) ZQ_REQUIRES(mutex);

    // Guards names: the console and the work queue change the shared
    // directories while the hashing thread and uploads read them. A leaf.
    zq_mutex mutex;
    // Owned zq_str names, in order.
    LL names ZQ_GUARDED_BY(mutex);
};
