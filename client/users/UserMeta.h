// UserMeta: the record of one user of the network (the local user, the other
// end of a peer connection, a download source, a user waiting for an upload
// slot, a friend): a Meta with the fields that identify and locate a user in
// front of its tags. The tags that matter are Name, Port and Version.
//
// Disk form (pref.met's user record, the elements of friend.met): u32 client
// ID and u16 port, both written as 0 for a low ID, the 16-byte user hash,
// then the tags. Network form (logins, hellos, sources): the user hash, u32
// client ID, u16 port, then the tags. Server address, server port, queue
// time and friend state travel in neither.
#pragma once

#include <cstdint>

#include "framework/MD4Hash.h"
#include "framework/Meta.h"

class UserMeta : public Meta {
public:
    // Client IDs from this value on are the user's IPv4 address (reachable
    // directly); below it they name a user that others cannot reach.
    static constexpr uint32_t firstHighId = 0x1000000;

    // The friend states.
    enum {
        FRIEND_NOT_CONNECTED = 0,
        FRIEND_CONNECTING = 1,
        FRIEND_CONNECTED = 2,
        FRIEND_UNREACHABLE = 3
    };

    UserMeta();
    ~UserMeta() override;

    bool toNetwork(zq_file* file) override;
    // Appends the tags read to those present.
    bool fromNetwork(zq_file* file) override;
    bool toDisk(zq_file* file) override;
    // Replaces the tags.
    bool fromDisk(zq_file* file) override;
    // The network size: the tags' size plus 22.
    int size() override;
    // Null does nothing. Otherwise the tags become clones of other's tags;
    // when other is a UserMeta, client ID, server IP, port, server port and
    // user hash are copied too (queue time, friend state and the link fields
    // are not), and of another kind of record they stay as they are.
    void copy(const Meta* other) override;
    Kind kind() const override { return KIND_USER; }

    // The Name tag's value, added when absent.
    void setName(const char* name);
    // The Name tag's text, null when absent.
    const char* getName();

    // Whether other is the same user, judged with this record's values: the
    // same high client ID; or the same non-zero client ID on the same server;
    // or the same user hash when this one is known (not all zero).
    bool sameUser(const UserMeta* other) const;

    static bool isHighId(uint32_t id) { return id >= firstHighId; }
    bool hasHash() const;

    uint32_t clientId = 0;
    // IPv4 value of the server the user is connected to.
    uint32_t serverIp = 0;
    uint16_t port = 0;
    uint16_t serverPort = 0;
    // All zero while the user's identity has not been received.
    MD4Hash hash;
    // Milliseconds since the program started when the user was queued.
    int queueTime = 0;
    int friendState = FRIEND_NOT_CONNECTED;
    // For an upload slot or a queue entry: the connection that asked for it
    // (its serial, 0 once it has gone) and that connection's address. Not
    // copied by copy, and never on disk or the wire.
    uint32_t linkSerial = 0;
    uint32_t linkAddress = 0;
};
