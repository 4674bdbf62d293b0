// DLPool: the download pool, the one object that holds every download and
// drives them. Its thread makes a pass every 100 ms: it ticks the downloads
// by priority, adds up the download rate, hands out the connection token (at
// most one new source connection every 500 ms, and only while the download
// rate leaves headroom or at most one source transfers), shares out the free
// disk space once a minute and saves the downloads' descriptions every five
// minutes. It also makes downloads (from a search result or a saved
// description), finds them by file hash and fans out the events that concern
// every download, or the first one that wants them.
//
// Locking: the list is locked for every walk and each download's own locked
// operation is called inside it, so the order is the list first, then a
// download. Nothing that holds a download's lock may call into the pool.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/Thread.h"
#include "framework/containers/LLsafe.h"
#include "zqmin/time/zq_time.h"

class Download;
class MD4Hash;
class FileMeta;
class Peer;

class DLPool : public Thread {
public:
    // Pacing of the passes and of the periodic work, in milliseconds.
    static constexpr int passPauseMs = 100;
    static constexpr int tokenIntervalMs = 500;
    static constexpr int diskIntervalMs = 60000;
    static constexpr int saveIntervalMs = 300000;

    DLPool() = default;
    // Releases the list's reference on every download still held.
    ~DLPool() override;

    // Sets the time of the last pass to now, measures the free space and
    // starts the thread (the caller then sets its priority).
    void start() override;
    // One pass, then the pause.
    void run() override;
    // Sets the connection token from the rate, the transfers and the time
    // since a source last spent it.
    void pace();

    // Work-queue message 10: starts downloading the file (the caller keeps
    // the record), measures the free space and shares it out again.
    void download(FileMeta* file);
    // Work-queue message 11: the download leaves the pool, the event display
    // hears it, and the disk space is shared out again. A download that is
    // not listed (already removed) changes nothing.
    void remove(Download* download);
    // Work-queue message 24 and the periodic pass: shares out the free disk
    // space by priority and list order; the bytes reserved.
    uint64_t allocateDisk();
    // Work-queue message 25, the peer's 0x55: offers a peer that granted an
    // upload slot to the downloads of high, then normal, then low priority;
    // when none takes it, this client leaves that peer's queue.
    void offerPeer(Peer* peer);
    // Tells every download that this client's own ID changed.
    void ownIdChanged();
    // The download whose hash is hash, with one reference added for the
    // caller, or null.
    Download* find(const MD4Hash& hash);
    // Whether some download is the one for hash, also one resumed whose
    // parts are still being checked (find does not see those yet).
    bool holds(const MD4Hash& hash);
    // A server could not have low-ID client id of server ip call back.
    void callbackFailed(uint32_t ip, uint32_t id);
    // A peer finished its hello or announced a new ID; every download hears it.
    void peerConnected(Peer* peer);
    // A peer connection that had received a message is closing.
    void peerClosed(Peer* peer);
    // An outgoing connection to client id and port failed.
    void connectFailed(uint32_t id, int port);
    // A peer ended the upload slot it had granted (its message 0x57): the
    // first download that had it takes the news.
    void slotEnded(Peer* peer);
    // The number of downloads.
    int count();
    // Start-up: makes a download from the description record of an
    // unfinished one (the caller keeps the record). A record whose file is
    // already downloaded is refused with a line.
    void resume(FileMeta* record);
    // Program exit, after the thread stopped: stops every download, adds its
    // description to the list of partial files to save and drops it.
    void stopAll();
    // Each download's partial file shares its record again.
    void shareAllPartials();

    // A source spent the connection token: none may connect for a while.
    void tokenUsed();

    // The locked list of downloads (Download*, one reference each), for the
    // console's views.
    LLsafe* downloads() { return &list; }

    // The connection token: a source may open a new connection. Written by
    // the pool thread, read by the downloads' states.
    std::atomic<bool> mayConnect{true};
    // Sources currently transferring (each transferring state adds one while
    // it lives).
    std::atomic<int> transfers{0};
    // Free bytes for downloads: the smaller of the temp and incoming file
    // systems. Written by the pool thread and by a new download on the work
    // queue, read by the disk allocation.
    std::atomic<uint64_t> freeSpace{0};

protected:
    // The clock, the pause and the free-space query, replaceable so that the
    // pacing and the periodic work can be run on a simulated clock.
    virtual void readClock(zq_time* now);
    virtual void pause(int ms);
    virtual uint64_t measureFreeSpace();

    // One pass without the pause.
    void pass();
    // The periodic save of every download's description.
    void saveDownloads();

    zq_time lastPass;
    // Milliseconds until the next save and the next disk allocation; they run
    // only on the pool thread.
    int32_t saveCountdown = saveIntervalMs;
    int32_t diskCountdown = diskIntervalMs;
    // Milliseconds since a source last spent the token; a download's tick on
    // the pool thread and a source's state on other threads reset it.
    std::atomic<int32_t> sinceGrant{tokenIntervalMs};

private:
    // Download*, one reference each.
    LLsafe list;
};

extern DLPool dlPool;
