// FileSource: one other client that has (part of) a file being downloaded.
// It runs its own small state machine (FileSourceState and the FSS_ states):
// reach the client, learn which parts it holds, ask for an upload slot and
// wait in its queue, fetch the part hashes while the download lacks them,
// and, once granted, request up to three byte ranges at a time.
//
// Owned by the download's DLS_Downloading state; every operation runs under
// the download's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "client/users/UserMeta.h"
#include "framework/containers/BoolArray.h"
#include "zqmin/string/zq_str.h"

class Download;
class FileSourceState;
class Peer;

class FileSource {
public:
    // Copies user; empty name, no map, state FSS_Unasked (not entered).
    FileSource(const UserMeta* user, Download* download);
    // Counts the map out of the progress and deletes the state.
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Deletes the current state, installs next and calls its enter.
    void setState(FileSourceState* next);
    // Keeps a copy of map and counts it in (the old map counted out first);
    // null changes nothing.
    void setBitmap(const BoolArray* map);
    // Counts the map out and forgets it.
    void dropBitmap();
    // A file of at most one part is never asked for its map: every part.
    void takeOnePartMap();
    // A connection to the source's user exists: name, map, queue.
    void startTalking(Peer* peer);
    // Keeps name when peer is the source's user.
    void gotFileName(const char* name, Peer* peer);
    // Whether user is this source's user.
    bool isUser(const UserMeta* other) const;

    // Forwarders to the current state.
    void pause();
    void cancel();
    void diskFull();
    void downloadComplete();
    void stop();
    void ownIdChanged();
    bool tryConnect();
    bool askHashSet();
    void peerConnected(Peer* peer);
    bool slotGranted(Peer* peer);
    bool gotFileStatus(Peer* peer, const BoolArray* map);
    bool slotEnded(Peer* peer);
    void peerClosed(Peer* peer);
    void dataWritten(Peer* peer);
    bool takesData(Peer* peer, uint32_t start, uint32_t end, bool cutsGap);
    void partLost(int part, int32_t start, int32_t end);
    void fileNotFound(Peer* peer);
    bool callbackFailed(uint32_t serverIp, uint32_t id);
    bool connectFailed(uint32_t id, int port);
    // False: the download deletes the source.
    bool tick(int ms);

    // Whether the partial file needs a part the map offers.
    bool offersNeededPart();
    // Whether the map is known and offers part i.
    bool offersPart(int part) const;

    FileSourceState* getState() { return state; }
    const char* getStatus();
    UserMeta* getUser() { return &user; }
    const char* getNameAtSource() const { return nameAtSource.get(); }
    Download* getDownload() { return download; }
    // Null while unknown.
    const BoolArray* getBitmap() const { return partMap.get(); }

private:
    FileSourceState* state;
    UserMeta user;
    zq_str nameAtSource;
    Download* download;
    // Counted in the download's progress for as long as it is held.
    std::unique_ptr<BoolArray> partMap;
};
