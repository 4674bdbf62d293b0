// FSS_Transfering ("Transferring"): holds a granted slot and keeps up to
// three byte ranges requested, rarest part first, one block each. The pool
// counts the sources in this state.
#pragma once

#include <cstdint>

#include "client/download/FileSourceState.h"

class FSS_Transfering : public FileSourceState {
public:
    // No data for this long: the ranges go back and the source is asked anew.
    static constexpr int idleLimitMs = 360000;
    // The source's part map is asked for again this often.
    static constexpr int statusIntervalMs = 1800000;
    static constexpr int rangeCount = 3;
    // Data inside an asked range may cut a missing range in two this many
    // times per range (a source sending its blocks in order cuts at most
    // once, at the range's start), so that no peer can grow the gap list,
    // and with it the cost of every message, without bound.
    static constexpr int maxCutsPerRange = 4;

    struct Range {
        uint32_t start = 0;
        // Exclusive; 0 for a free place.
        uint32_t end = 0;
        // How often data inside it cut a missing range in two.
        int cuts = 0;
    };

    // Adds one to the pool's count of transfers.
    FSS_Transfering(FileSource* source, Peer* peer);
    // Takes it away again.
    ~FSS_Transfering() override;

    void enter() override;
    void requestChunks() override;
    void dataWritten(Peer* peer) override;
    // Only data on its own connection that lies inside one of its asked
    // ranges.
    bool takesData(Peer* peer, uint32_t start, uint32_t end, bool cutsGap) override;
    // The asked ranges inside the part were all written: they are dropped
    // (their bytes will be asked for again) and new ranges are picked.
    void partLost(int part, int32_t start, int32_t end) override;
    bool gotFileStatus(Peer* peer, const BoolArray* map) override;
    bool slotEnded(Peer* peer) override;
    void peerClosed(Peer* peer) override;
    void fileNotFound(Peer* peer) override;
    void pause() override;
    // Ends the download at the source and gives the slot to the other
    // downloads; the ranges are not given back.
    void cancel() override;
    void diskFull() override;
    void stop() override;
    bool askHashSet() override;
    bool tick(int ms) override;

    const Range& range(int i) const { return ranges[i]; }

private:
    // Gives every requested range back to the progress.
    void release();

    int statusElapsed = 0;
    int idle = 0;
    Peer* peer;
    Range ranges[rangeCount];
};
