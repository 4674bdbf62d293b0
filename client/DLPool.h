// DLPool: the download pool, which holds every download and runs their timers.
#pragma once

#include <cstdint>

class Download;
class FileMeta;
class Peer;

class DLPool {
public:
    // Work-queue message 10: starts downloading the file.
    void download(FileMeta* file);
    // Work-queue message 11: the download leaves the pool.
    void remove(Download* download);
    // Work-queue message 24: shares out the free disk space; the bytes reserved.
    uint64_t allocateDisk();
    // Work-queue message 25: offers a peer that granted an upload slot.
    void offerPeer(Peer* peer);
    // Tells every download that this client's own ID changed.
    void ownIdChanged();
    // The number of downloads.
    int count();
    // The pool's thread: started by the client's start, stopped at its stop.
    void start();
    void setPriority(int priority);
    void stop();
    // Stops every download, writes its description and drops it.
    void stopAll();
    // Each download's partial file shares its record again.
    void shareAllPartials();
};

extern DLPool dlPool;
