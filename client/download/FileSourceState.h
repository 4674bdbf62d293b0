// FileSourceState: the base of a source's states (the FSS_ classes). An
// event goes to the current state, which may build the next state and hand it
// to FileSource::setState; the source deletes the old state at once, so a
// state touches nothing of itself after the switch.
#pragma once

#include <cstdint>

class BoolArray;
class FileSource;
class Peer;

class FileSourceState {
public:
    FileSourceState(FileSource* source, const char* status);
    virtual ~FileSourceState();
    FileSourceState(const FileSourceState&) = delete;
    FileSourceState& operator=(const FileSourceState&) = delete;

    // Called by FileSource::setState after the switch.
    virtual void enter();
    // pause, diskFull and downloadComplete are the state's own cancel.
    virtual void pause();
    // FSS_BadSource.
    virtual void cancel();
    virtual void diskFull();
    virtual void downloadComplete();
    virtual void stop();
    virtual void ownIdChanged();
    // Whether the pool's connection token was spent.
    virtual bool tryConnect();
    virtual void requestChunks();
    // Whether a part-hash request was sent.
    virtual bool askHashSet();
    virtual void peerConnected(Peer* peer);
    // The bool results tell whether this source took the event.
    virtual bool slotGranted(Peer* peer);
    virtual bool gotFileStatus(Peer* peer, const BoolArray* map);
    virtual bool slotEnded(Peer* peer);
    virtual void peerClosed(Peer* peer);
    virtual void dataWritten(Peer* peer);
    // Whether part data [start, end) on peer's connection was asked of this
    // source; cutsGap tells whether writing it would cut a missing range in
    // two. Data no source takes is dropped unwritten.
    virtual bool takesData(Peer* peer, uint32_t start, uint32_t end, bool cutsGap);
    // Part part, [start, end), failed its check and is missing again.
    virtual void partLost(int part, int32_t start, int32_t end);
    virtual void fileNotFound(Peer* peer);
    virtual bool callbackFailed(uint32_t serverIp, uint32_t id);
    virtual bool connectFailed(uint32_t id, int port);
    // False makes the download delete the source.
    virtual bool tick(int ms);

    const char* getStatus() const { return status; }

protected:
    FileSource* source;

private:
    const char* status;
};
