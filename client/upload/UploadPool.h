// UploadPool: who may download from this client. Other clients ask for an
// upload slot; the pool grants one at once when the measured upload
// bandwidth leaves room, or puts the user into a waiting queue of at most 50
// users and hands slots to the head of the queue every 30 seconds while
// bandwidth allows. A slot is used up by the user's first part request, which
// starts the Upload that sends the data. An upload that crosses into another
// part while users wait may be preempted: the next upload to start stops it
// and sends its user to the end of the queue.
//
// Rates are KB/s (bytes per millisecond), times milliseconds, "now" the
// milliseconds since the program started.
//
// Lock order: the pool's mutex before ClientList's lock, the user
// interface's list locks and a connection's outgoing queue. Uploads call back
// into the pool (partBoundary, uploadDone) without holding it, so no thread
// takes it twice.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/containers/LL.h"
#include "zqmin/threads/zq_mutex.h"

class MD4Hash;
class Peer;
class Upload;
class UploadSlot;
class UserMeta;
class zq_file;

class UploadPool {
public:
    // The most users that wait for a slot; more requests are ignored until
    // the queue shortens, so that a crowd of requesters cannot grow it
    // without bound.
    static constexpr int maxQueue = 50;
    // A queued user whose last request is older than this gets no slot.
    static constexpr int queueEntryLifetimeMs = 2700000;
    // Queued users get slots in batches, one pass in this time at most
    // unless something changed.
    static constexpr int grantIntervalMs = 30000;
    // Each slot not yet used is reckoned at this rate, KB/s.
    static constexpr float slotRate = 5.0f;

    // The milliseconds since the program started; tests replace it.
    using Clock = int64_t (*)();

    UploadPool();
    // Gives back the uploads' references, deletes the slots and the queue.
    ~UploadPool();
    UploadPool(const UploadPool&) = delete;
    UploadPool& operator=(const UploadPool&) = delete;

    // The peer sent a slot request.
    void requestSlot(Peer* peer) ZQ_EXCLUDES(mutex);
    // The peer sent a part request; payload stands after the opcode. A
    // payload shorter than the request raises the base library's error
    // before anything changes.
    void requestParts(zq_file* payload, Peer* peer) ZQ_EXCLUDES(mutex);
    // The peer sent end of download for the file with that hash.
    void stopUpload(const MD4Hash& hash, Peer* peer) ZQ_EXCLUDES(mutex);
    // The peer gave back its slot: its slot and uploads end, nobody is
    // queued again and nothing is sent.
    void cancel(Peer* peer) ZQ_EXCLUDES(mutex);
    // The peer's connection is being destroyed: as cancel, and its uploads
    // let go of the connection.
    void peerGone(Peer* peer) ZQ_EXCLUDES(mutex);
    // A connection with the peer completed its hello: a slot waiting for
    // this user is announced on it.
    void gotCall(Peer* peer) ZQ_EXCLUDES(mutex);
    // An outgoing connection to client ID id and port failed.
    void connectFailed(uint32_t id, int port) ZQ_EXCLUDES(mutex);
    // A server could not have low-ID client id of server ip call back.
    void callbackFailed(uint32_t ip, uint32_t id) ZQ_EXCLUDES(mutex);
    // The work queue's idle pass: time-outs, rates and slot granting.
    void tick(int elapsedMs) ZQ_EXCLUDES(mutex);
    // The upload has nothing left to send or cannot read its file.
    void uploadDone(Upload* upload) ZQ_EXCLUDES(mutex);
    // The upload moved to another part of its file.
    void partBoundary(Upload* upload) ZQ_EXCLUDES(mutex);
    // Drops every upload, queue entry and slot (the client's stop).
    void clear() ZQ_EXCLUDES(mutex);

    // For readers that walk the lists.
    void lock() ZQ_ACQUIRE(mutex) { mutex.lock(); }
    void unlock() ZQ_RELEASE(mutex) { mutex.unlock(); }
    // The waiting users (UserMeta*, head first) and the granted slots
    // (UploadSlot*); read under lock.
    LL* queue() ZQ_REQUIRES(mutex) { return &waiting; }
    LL* slots() ZQ_REQUIRES(mutex) { return &granted; }
    // The uploads in progress (Upload*), in order of creation.
    LL* uploadList() ZQ_REQUIRES(mutex) { return &uploads; }
    // The number of waiting users.
    int queueCount() ZQ_EXCLUDES(mutex);
    // The slot that handle names, or null once it has gone.
    UploadSlot* findSlotByHandle(uint32_t handle) ZQ_REQUIRES(mutex);
    // Uploads are always offered.
    bool acceptsUploads() const { return true; }

    // Replaces the clock (null: the program's clock).
    void setClock(Clock clock);

private:
    int64_t now() const;

    // Whether a slot may be granted now.
    bool slotFree() ZQ_REQUIRES(mutex);
    // Hands slots to the head of the queue while bandwidth allows; the used
    // bandwidth it computed.
    float grantSlots() ZQ_REQUIRES(mutex);
    // Appends entry (owned from now on) at the end of the queue, queued now.
    void enqueue(UserMeta* entry) ZQ_REQUIRES(mutex);
    // Stops the upload and sends its user to the end of the queue.
    void stop(Upload* upload) ZQ_REQUIRES(mutex);
    // Stops the upload marked preemptable first, if any.
    void preemptOne() ZQ_REQUIRES(mutex);
    void addUpload(Upload* upload) ZQ_REQUIRES(mutex);
    // A new slot for user, announced to the user and to the interface.
    void grantSlot(UserMeta* user) ZQ_REQUIRES(mutex);
    // Unlinks and deletes slot after reporting it.
    void dropSlot(UploadSlot* slot) ZQ_REQUIRES(mutex);
    // Ends every upload of peer; true when one was in the list.
    bool cancelUploads(Peer* peer) ZQ_REQUIRES(mutex);
    // gone: the connection is being taken down rather than releasing its
    // slot.
    void cancelPeer(Peer* peer, bool gone) ZQ_EXCLUDES(mutex);

    // The capacity C and the grant test for used bandwidth used.
    struct Figures {
        float capacity;
        float used;
        float freeRate;
        int minimum;
    };
    Figures figures(float used) ZQ_REQUIRES(mutex);
    // The current upload rate less what preemptable uploads use.
    float usedBandwidth() ZQ_REQUIRES(mutex);
    bool mayGrant(const Figures& f, int slotCount) ZQ_REQUIRES(mutex);

    Upload* findUploadForPeer(Peer* peer) ZQ_REQUIRES(mutex);
    Upload* findUpload(const MD4Hash& hash, Peer* peer) ZQ_REQUIRES(mutex);
    // The slot that peer may use: its own, or one of its user whose asking
    // connection has gone (UploadSlot::belongsTo).
    UploadSlot* findSlot(Peer* peer) ZQ_REQUIRES(mutex);
    // The slot that belongs to the open connection with that serial.
    UploadSlot* findSlotOwnedBy(uint32_t serial) ZQ_REQUIRES(mutex);
    // The connection with that serial has gone: what it owned waits for its
    // user on another connection from the same address.
    void forgetLink(uint32_t serial) ZQ_REQUIRES(mutex);
    // The queue entry that belongs to peer, whose record is remote.
    UserMeta* findQueued(Peer* peer, const UserMeta& remote) ZQ_REQUIRES(mutex);

    // Guards everything below. Its place in the lock order is given at the
    // top of this file; a peer's record lock is also taken under it.
    zq_mutex mutex;
    // Upload*, each with one reference held by the pool.
    LL uploads ZQ_GUARDED_BY(mutex);
    // UserMeta*, owned copies of the waiting users' records, head first.
    LL waiting ZQ_GUARDED_BY(mutex);
    // UploadSlot*, owned.
    LL granted ZQ_GUARDED_BY(mutex);
    // Upload*, a subset of uploads in the order marked; no references.
    LL preemptable ZQ_GUARDED_BY(mutex);
    int sinceGrant ZQ_GUARDED_BY(mutex) = 0;
    // The used bandwidth the last grant pass of tick found.
    float lastUsed ZQ_GUARDED_BY(mutex) = 0;
    int waitingCount ZQ_GUARDED_BY(mutex) = 0;
    // Set by tests before any thread runs; read by every caller.
    std::atomic<Clock> clock{nullptr};
};

extern UploadPool uploadPool;
