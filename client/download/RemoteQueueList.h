// RemoteQueueList: the users whose upload queues this client waits in, with
// the time each was last asked for a slot. A high-ID user asked less than 30
// minutes ago still holds this client's place, so its source waits for the
// slot without a new connection. The list is emptied when this client's own
// ID changes: the remote queues know it by the old ID.
//
// The elements are owned copies of user records (UserMeta*); queueTime holds
// the time of the last slot request in milliseconds since the program
// started. A user is listed at most once (found by user hash; a user whose
// hash is all zero by client ID and port).
#pragma once

#include <cstdint>

#include "framework/containers/LLsafe.h"

class MD4Hash;
class Peer;
class UserMeta;

class RemoteQueueList : public LLsafe {
public:
    // A queue place counts as standing for this long after the request.
    static constexpr int recentMs = 1800000;

    RemoteQueueList() = default;
    // Deletes every entry.
    ~RemoteQueueList() override;

    // Sends a slot request on peer and records (or refreshes) its user's
    // entry with the time now. Nothing for a null peer.
    void askSlot(Peer* peer);
    // Whether user, a high-ID user, was asked at most 1,799,999 ms ago (the
    // first entry with its client ID and port decides). Never for a low ID.
    bool askedRecently(const UserMeta* user);
    // Drops the entry of what peer holds of its user (Peer::copyClaim), if
    // any, then sends the slot release on peer in every case. Nothing for a
    // null peer.
    void leave(Peer* peer);
    // Drop the first entry with that client ID and port / that client ID on
    // that server: connecting to the user failed.
    void removeById(uint32_t id, int port);
    void removeByLowId(uint32_t serverIp, uint32_t id);
    // The first entry with that user hash, or null. The entry stays the
    // list's.
    UserMeta* find(const MD4Hash& hash);
    // Deletes every entry.
    void clear() override;

    // Milliseconds since the program started; tests put a clock of their own.
    using Clock = int64_t (*)();
    void setClock(Clock clock) { nowMs = clock; }

private:
    // Unlinks and deletes the first entry that matches; under the lock.
    template <typename Match>
    void removeFirst(Match match);

    static int64_t realClock();
    Clock nowMs = realClock;
};

extern RemoteQueueList remoteQueueList;
