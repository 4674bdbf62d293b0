// DLS_Downloading ("Looking..."): the one state that does real work. It owns
// the download's sources (one FileSource per other client that has the file)
// and one source-ask timer per server, keeps the download's rate, spends the
// pool's connection token, asks one server per tick for sources and asks a
// connected source for the part hashes while they are missing. Leaving it by
// any path deletes the sources and timers, after every source has heard the
// event that ends it.
#pragma once

#include "client/download/DownloadState.h"
#include "framework/containers/LL.h"

class FileSource;

class DLS_Downloading : public DownloadState {
public:
    // Rate samples of at least this many ms; the rate is their mean.
    static constexpr int rateSampleMs = 2000;
    static constexpr int rateSamples = 8;
    // The part hashes are asked for again after this long.
    static constexpr int hashSetIntervalMs = 60000;
    // The most sources one download keeps: servers and peers name them by
    // the hundred, and each holds a record, a state and a file map.
    static constexpr int maxSources = 1000;

    // Takes the server timers from the server manager.
    explicit DLS_Downloading(Download* download);
    // Deletes every source and timer.
    ~DLS_Downloading() override;

    int bytesToReserve() override;
    LL* sources() override { return &sourceList; }
    void tick(int ms) override;
    void pause() override;
    void cancel() override;
    void diskFull() override;
    void stop() override;
    void ownIdChanged() override;
    void dataWritten(zq_file* stream, Peer* peer) override;
    void addSource(UserMeta* user) override;
    void peerConnected(Peer* peer) override;
    bool slotGranted(Peer* peer) override;
    bool slotEnded(Peer* peer) override;
    void gotFileStatus(Peer* peer, const BoolArray* bitmap) override;
    void fileNotFound(Peer* peer) override;
    void peerClosed(Peer* peer) override;
    void gotFileName(const char* name, Peer* peer) override;
    void callbackFailed(uint32_t serverIp, uint32_t id) override;
    void connectFailed(uint32_t id, int port) override;

    // Whether some source is user.
    bool hasSource(const UserMeta* user);
    // Spends the pool's connection token on a source, or asks a due server.
    void tryConnect();
    // While a file of several parts lacks its part hashes: asks the first
    // source with a connection, at once when one is there and again every
    // hashSetIntervalMs after a request was sent.
    void askPartHashes();
    // The server timers (ServerSourceTimer*), for tests.
    LL* getTimers() { return &timers; }

private:
    // Runs f on every source, in list order.
    template <typename F>
    void forEach(F f);
    // Runs f on the sources in list order until one returns true.
    template <typename F>
    bool first(F f);

    // Part part failed its check: counted and asked for again.
    void partMissingAgain(int part);

    LL timers;
    // The server manager's epoch the timers were made for.
    uint32_t timerEpoch = 0;
    LL sourceList;
    int hashSetCountdown = 0;
    // No request for the part hashes is out (or the last is older than the
    // interval): the next source with a connection is asked.
    bool hashSetDue = true;
    int rateAccumulator = 0;
    float samples[rateSamples] = {};
    uint32_t lastTransferred = 0;
    int sampleIndex = 0;
};
