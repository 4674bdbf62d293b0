// Download: one file being fetched from other clients. It holds the partial
// file that receives the data, the progress counters that choose the next
// range, the completion thread and its current state. Every event (peer
// messages, the pool's ticks, user commands, the end of hashing) takes the
// download's lock and is handed to the current DownloadState, which decides
// what it means; the download itself only holds the shared data and swaps
// states.
//
// Reference counted: the pool's list holds one reference, the console's
// event display one while it shows the download, the hashing thread one
// while a resumed download waits for its check.
//
// Locking: the lock (a semaphore used as a mutex, not recursive) serialises
// the state operations; a state operation never calls a locked operation of
// its own download. Lock order: the pool's list, then a download, then a
// partial file's gaps or the progress counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "client/pool/CompleteFileThread.h"
#include "client/gaps/DLProgress.h"
#include "framework/MD4Hash.h"
#include "framework/containers/RefCounter.h"
#include "zqmin/threads/zq_mutex.h"
#include "zqmin/threads/zq_semaphore.h"

class BoolArray;
class DownloadState;
class FileMeta;
class LL;
class PartialFile;
class Peer;
class UserMeta;
class zq_file;

class Download : public RefCounter {
public:
    // Queued, no partial file, zero hash, rate 0, priority normal.
    Download();
    // Waits for the completion thread, then frees the state, the partial
    // file's reference and the progress.
    ~Download() override;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // Locked forwarders to the current state.
    // A user who has the file (a server's answer or a requesting peer).
    void addSource(UserMeta* user);
    void peerClosed(Peer* peer);
    void gotFileName(const char* name, Peer* peer);
    void callbackFailed(uint32_t serverIp, uint32_t id);
    void connectFailed(uint32_t id, int port);
    int diskSpaceNeeded();
    int bytesToReserve();
    // Work-queue messages 12, 13 and 14.
    void pause();
    void cancel();
    void resume();
    void ownIdChanged();
    void tick(int ms);
    void diskFull();
    int diskAvailable();
    // Part data; the stream is positioned after the file hash.
    void dataWritten(zq_file* stream, Peer* peer);
    void gotFileStatus(Peer* peer, const BoolArray* bitmap);
    void peerConnected(Peer* peer);
    bool slotGranted(Peer* peer);
    bool slotEnded(Peer* peer);
    void fileNotFound(Peer* peer);

    // A new download of record (a search result): makes its data file and
    // shows it. False, with text 18 printed, when the file cannot be made.
    bool startNew(FileMeta* record);
    // A download resumed from its description record: hashing (the hashing
    // thread takes a reference and checks the parts) or "Error loading.".
    void startFromPartial(FileMeta* record);
    // The hashing thread checked the resumed parts; gives its reference back.
    // A file with nothing missing goes straight to its completion.
    void hashDone();
    // Program exit: waits for a running completion, stops the state and
    // adds the description record to the list of partial files to save
    // (none for a download that is done), then closes the files.
    void stopAndSave();

    // The state's status code (a language text number); 0 when the lock is
    // busy for more than 1 ms.
    int statusCode();
    // The number of sources, read under the lock; 0 when the lock is busy
    // for more than 1 ms. For status views on other threads.
    int sourceCount();
    // The "Available" fraction (the progress counters' own lock only).
    float availability();
    // The state's source list, or null; read without the lock, so a caller
    // that walks the list holds the lock for the walk.
    LL* sources();
    // Whether the state is a paused one. Read without the lock (the partial
    // file asks while the pool saves): kept in a flag that every state change
    // sets, so no reader ever calls into a state another thread replaced.
    bool isPaused() const { return paused.load(); }
    // Whether the state is a done one (completing, complete, corrupted,
    // failed): such a download is never described again. Kept like paused.
    bool isDone() const { return done.load(); }
    bool isCancelled() const { return cancelled.load(); }
    // Whether this download is the one for hash: its own, or the hash of the
    // description it was resumed from while that is still being checked.
    bool wants(const MD4Hash& other);

    // Take the lock (waiting at most 1 ms when tryOnly; false on time-out)
    // and release it. For the completion thread.
    bool lock(bool tryOnly = false);
    void unlock();

    // The caller holds the lock: deletes the current state and installs
    // next; none of next's operations is called.
    void setState(DownloadState* next);
    // The current state; the caller holds the lock.
    DownloadState* getState() { return state; }
    // A part-hash answer for the partial file, which takes only the first.
    void gotPartHashes(zq_file* stream);
    // The caller holds the lock: rebuilds the progress from the partial file.
    void rebuildProgress();
    // Starts the completion thread (the last range was written). A step
    // that ended (one whose file was found damaged) is waited for first.
    void startCompletion();
    // The caller holds the lock, the download is "Completing" and its file
    // was read whole and found wrong: the damaged parts are missing again
    // and counted as a part that fails its check is, the download goes back
    // to fetching (queued for the pool's token) and its description is
    // written. False when its data file cannot be opened again.
    bool fetchAgain(const std::vector<int>& damaged);

    // The source counts and have-marks.
    DLProgress* getProgress() { return &progress; }
    // Null until made or loaded.
    PartialFile* getPartialFile() { return partialFile; }
    // A copy of the file hash: all zero until the file is made or, for a
    // resumed download, its parts are verified.
    MD4Hash getHash();
    bool hasHash(const MD4Hash& other);
    // The file size; 0 while there is no partial file.
    uint32_t getSize();
    // The file name; "" while there is no partial file.
    const char* getName();
    // Bytes per millisecond.
    float getRate() const { return rate.load(); }
    void setRate(float value) { rate = value; }
    // 0 low, 1 normal, 2 high.
    int getPriority() const { return priority.load(); }
    void setPriority(int value) { priority = value; }
    // True the first time only: the default cancel runs once, so the pool is
    // never asked twice to remove the download.
    bool markCancelled() { return !cancelled.exchange(true); }

private:
    void copyHashFromFile();

    // Used as a mutex: signalled once when built, so the first wait succeeds.
    // Its place in the lock order is given at the top of this file; under it
    // the states also take the partial file's, hashLock, the hashing thread's,
    // the server, client and remote-queue lists', a peer's and the work queue's.
    zq_semaphore lockSemaphore;
    // Owned; replaced only under the lock.
    DownloadState* state;
    DLProgress progress;
    CompleteFileThread completion;
    // Guards hash: the pool's find reads it from other threads while a
    // resumed download sets it. A leaf, taken under the download's lock or
    // the pool's list lock.
    zq_mutex hashLock;
    MD4Hash hash ZQ_GUARDED_BY(hashLock);
    // The file hash of the record it was made or resumed from.
    MD4Hash wanted ZQ_GUARDED_BY(hashLock);
    // The download holds one reference.
    PartialFile* partialFile = nullptr;
    std::atomic<float> rate{0.0f};
    std::atomic<int> priority{1};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> done{false};
};
