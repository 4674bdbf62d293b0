// HashThread: turns the shared directories into shared file records, one
// item per step so that hashing large directories leaves the other threads
// room. It first checks the verified parts of the downloads resumed at
// start, then walks the shared directories one directory entry at a time: a
// file unchanged since "known.met" (same time, size and name) keeps its
// record unread, any other file is hashed and tagged by the importers. When
// every directory is done it saves "known.met" and the shared-directory
// list, has the shared files offered to the server, and stops until the
// next scan.
#pragma once

#include <atomic>
#include <memory>

#include "framework/Thread.h"
#include "framework/containers/LL.h"
#include "zqmin/fs/zq_dir_listing.h"
#include "zqmin/threads/zq_mutex.h"

class PartialFile;
class zq_str;

class HashThread : public Thread {
public:
    // The pause before each step.
    static constexpr int stepPauseMs = 40;
    // The priority the thread runs at.
    static constexpr int hashPriority = 3;

    HashThread() = default;
    // Releases every queued partial file and frees the directory list. The
    // owner stops the thread first.
    ~HashThread() override;

    // Starts a scan of the directories in dirs (zq_str*), taking the list and
    // its names over; a scan under way goes on with the new list at once.
    void setDirs(LL* dirs);
    // Whether the last scan of the shared directories has finished.
    bool isDone() { return done.load(); }
    // Queues a resumed partial file for the check of its verified parts
    // (a reference is taken).
    void queueCheck(PartialFile* file);
    // One step: a queued check, one directory entry, or the end of the scan.
    void run() override;

private:
    // Checks the partial file taken off the queue (the caller holds no lock).
    void check(PartialFile* file);
    // One entry of the current directory's listing; false once every entry
    // was processed (the listing is then freed).
    bool hashNext(const char* directory) ZQ_REQUIRES(mutex);
    // The current directory is done: the next one becomes current.
    void finishDirectory() ZQ_REQUIRES(mutex);
    // No directory left: the scan's end.
    void finishScan() ZQ_REQUIRES(mutex);
    void freeDirectories() ZQ_REQUIRES(mutex);
    // The loop ends after this step.
    void requestStop();

    // Guards the queue, the directory list and the scan state.
    zq_mutex mutex;
    // PartialFile*, one reference each.
    LL checkQueue ZQ_GUARDED_BY(mutex);
    // zq_str* directory paths, owned; the first is the current directory.
    // Null when no scan is under way.
    LL* directories ZQ_GUARDED_BY(mutex) = nullptr;
    // The next entry of the current directory's listing.
    size_t entryIndex ZQ_GUARDED_BY(mutex) = 0;
    // The current directory's listing; none until it is listed.
    std::unique_ptr<zq_dir_listing> listing ZQ_GUARDED_BY(mutex);
    // Read without the lock by the client application.
    std::atomic<bool> done{false};
};

extern HashThread hashThread;
