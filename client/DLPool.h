// DLPool: the download pool, which holds every download and runs their timers.
#pragma once

#include <cstdint>

class Download;
class MD4Hash;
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
    // The download whose hash is hash, with one reference added for the
    // caller, or null.
    Download* find(const MD4Hash& hash);
    // A server could not have low-ID client id of server ip call back.
    void callbackFailed(uint32_t ip, uint32_t id);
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
