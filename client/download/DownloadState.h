// DownloadState: the base of a download's states (the DLS_ classes). Every
// event that reaches a download is handed, under the download's lock, to its
// current state, which decides what the event means. Each operation has a
// default, so a state overrides only what it handles. A state that changes
// state builds the next one and hands it to Download::setState, which deletes
// the running state at once: nothing of the old state is touched afterwards.
#pragma once

#include <cstdint>

#include "client/messageq/Message.h"

class BoolArray;
class Download;
class LL;
class Peer;
class UserMeta;
class zq_file;

class DownloadState {
public:
    // statusCode is the number of the language text that names the state.
    DownloadState(Download* download, int statusCode);
    virtual ~DownloadState();
    DownloadState(const DownloadState&) = delete;
    DownloadState& operator=(const DownloadState&) = delete;

    // The bytes of the data file still to be allocated: file size minus the
    // data file's length on disk.
    virtual int diskSpaceNeeded();
    // The bytes the pool reserves for this download: 0.
    virtual int bytesToReserve();
    virtual bool isPaused();
    // Whether the download is done with (DLS_Done): it takes no more events
    // and is never described again.
    virtual bool isDone();
    // The FileSource list, or null.
    virtual LL* sources();
    virtual void tick(int ms);
    virtual void pause();
    virtual void resume();
    // Deletes the partial file's files and has the pool remove the download
    // (work-queue message 11), once.
    virtual void cancel();
    virtual void diskFull();
    // The bytes taken from the free space: 0.
    virtual int diskAvailable();
    virtual void hashDone();
    // Program exit.
    virtual void stop();
    virtual void ownIdChanged();
    // Part data from peer, the stream positioned after the file hash. By
    // default it is dropped.
    virtual void dataWritten(zq_file* stream, Peer* peer);
    virtual void addSource(UserMeta* user);
    virtual void peerConnected(Peer* peer);
    virtual bool slotGranted(Peer* peer);
    virtual bool slotEnded(Peer* peer);
    virtual void gotFileStatus(Peer* peer, const BoolArray* bitmap);
    virtual void fileNotFound(Peer* peer);
    virtual void peerClosed(Peer* peer);
    virtual void gotFileName(const char* name, Peer* peer);
    virtual void callbackFailed(uint32_t serverIp, uint32_t id);
    virtual void connectFailed(uint32_t id, int port);

    int getStatusCode() const { return statusCode; }

    // Work-queue posting of the download code (msgRemoveDownload,
    // msgAllocateDisk and msgOfferPeer); tests put a recorder of their own.
    using Poster = void (*)(MessageCode code, void* data);
    static Poster postMessage;

protected:
    Download* download;
    int statusCode;
};
