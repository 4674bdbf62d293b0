// HashThread: turns the shared directories into shared file records, one
// item per step so that hashing large directories leaves the other threads
// room. It first checks the verified parts of the downloads resumed at
// start, then walks the shared directories one directory entry at a time: a
// file unchanged since "known.met" (same time, size and name) keeps its
// record unread, any other file is hashed and tagged by the importers. Only
// regular files are shared: a symbolic link only when it names a regular
// file in one of the shared directories, and never the client's own files.
// Names read from a directory are used as the file system gives them. When
// every directory is done it saves "known.met" and the shared-directory
// list, has the shared files offered to the server, and stops until the
// next scan.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Thread.h"
#include "framework/containers/LL.h"
#include "zqmin/fs/zq_dir_listing.h"
#include "zqmin/fs/zq_file_status.h"
#include "zqmin/threads/zq_mutex.h"

class FileMeta;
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
    // its names over; a scan under way goes on with the new list at once. It
    // never waits for a file being read: a file being hashed meanwhile is
    // still finished and kept among the known files.
    void setDirs(LL* dirs) ZQ_EXCLUDES(mutex);
    // Whether the last scan of the shared directories has finished.
    bool isDone() { return done.load(); }
    // Queues a resumed partial file for the check of its verified parts
    // (a reference is taken).
    void queueCheck(PartialFile* file) ZQ_EXCLUDES(mutex);
    // Gives back the checks still queued once the thread has stopped (the
    // client stopping before it came to them, or while one was reading):
    // each file's reference and the one its download gave for the check. The
    // downloads stay as saved.
    void dropChecks() ZQ_EXCLUDES(mutex);
    // One step: a queued check, one directory entry, or the end of the scan.
    // No file is read while the lock is held, and a stop ends a hash or a
    // check after the block being read.
    void run() override;

private:
    // What a scan knows once: the client's own files and the shared
    // directories a link may point into.
    struct ScanContext;
    // One directory entry, taken under the lock and worked on without it.
    struct Entry;

    void step() ZQ_EXCLUDES(mutex);
    // Checks the partial file taken off the queue (the caller holds no lock);
    // one cut short by a stop goes back to the queue's head.
    void check(PartialFile* file) ZQ_EXCLUDES(mutex);
    // Lists the current directory without the lock; false when the scan was
    // replaced meanwhile.
    bool listDirectory(const zq_str& directory, uint64_t scan, bool needContext,
                       const std::vector<std::string>& scanDirs) ZQ_EXCLUDES(mutex);
    // Works on one entry: status, kind, known record, hash, import.
    void hashEntry(const Entry& entry) ZQ_EXCLUDES(mutex);
    // Shares a known record under path; with a time, the record also takes
    // the file's time and name (a renamed, moved or touched file).
    void shareKnown(uint64_t scan, FileMeta* record, const char* path, const uint32_t* time,
                    const char* name) ZQ_EXCLUDES(mutex);
    // Adds a record made for a file seen for the first time (the importers
    // have named it).
    void shareNew(uint64_t scan, FileMeta* record, const char* path, uint32_t time)
        ZQ_EXCLUDES(mutex);
    // The current directory is done: the next one becomes current.
    void finishDirectory() ZQ_REQUIRES(mutex);
    // No directory left: the scan's end.
    void finishScan(uint64_t scan) ZQ_EXCLUDES(mutex);
    void freeDirectories() ZQ_REQUIRES(mutex);
    // Whether the step may go on reading: the thread is not being stopped.
    bool keepHashing() const;
    // The loop ends after this step.
    void requestStop();

    // Guards the queue, the directory list and the scan state. It is held
    // only for bookkeeping, never across a file read, so that a scan
    // request, a stop or a status query waits at most for one block read.
    // Taken under no other lock, or under a download's lock when a resumed
    // download queues its check; under it the share list, the shared and
    // known file lists, the work queue and the user interface are locked,
    // never a download.
    zq_mutex mutex;
    // PartialFile*, one reference each.
    LL checkQueue ZQ_GUARDED_BY(mutex);
    // zq_str* directory paths, owned; the first is the current directory.
    // Null when no scan is under way.
    LL* directories ZQ_GUARDED_BY(mutex) = nullptr;
    // Every directory of the scan, also those already done.
    std::vector<std::string> scanDirectories ZQ_GUARDED_BY(mutex);
    // Grows with each setDirs: work begun for an earlier scan is not shared.
    uint64_t scanNumber ZQ_GUARDED_BY(mutex) = 0;
    // The next entry of the current directory's listing.
    size_t entryIndex ZQ_GUARDED_BY(mutex) = 0;
    // The current directory's listing; none until it is listed.
    std::unique_ptr<zq_dir_listing> listing ZQ_GUARDED_BY(mutex);
    // The status of the current directory, taken with its listing.
    std::shared_ptr<const zq_file_status> directoryStatus ZQ_GUARDED_BY(mutex);
    // Made at the first listing of a scan.
    std::shared_ptr<const ScanContext> context ZQ_GUARDED_BY(mutex);
    // Read without the lock by the client application.
    std::atomic<bool> done{false};
};

extern HashThread hashThread;
