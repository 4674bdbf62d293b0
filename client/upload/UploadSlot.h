// UploadSlot: an upload slot granted to one user and not yet used. The user
// is told that the slot is free (connecting first when no connection is
// open); the slot is used up by the user's first part request and otherwise
// expires.
#pragma once

#include <cstdint>

#include "client/users/UserMeta.h"
#include "zqmin/string/zq_str.h"

class MD4Hash;
class Peer;
class PeerRef;
class Upload;

class UploadSlot {
public:
    // How long a slot waits for its user's first part request, in ms.
    static constexpr int lifetimeMs = 120000;
    // The wait before telling the user again while too many connections are
    // open.
    static constexpr int retryMs = 60000;

    // How the user is reached: ClientList::connect, or a test's script.
    using Reach = int (*)(UserMeta* user, PeerRef* out);

    // A copy of user's record with the connection it belongs to (its link
    // serial and address); retry false, ms 0, a new handle.
    explicit UploadSlot(UserMeta* user);
    UploadSlot(const UploadSlot&) = delete;
    UploadSlot& operator=(const UploadSlot&) = delete;

    // Tells the user that its slot is free, or arranges for it to be told.
    void tellPeer();
    // Advances the slot's time; false when it has expired.
    bool tick(int elapsedMs);
    // When peer is this slot's user, sends it slot granted; true then. The
    // slot then belongs to that connection.
    bool goIfPeer(Peer* peer);
    // Whether peer may use the slot (belongsTo).
    bool isPeer(Peer* peer);
    bool isUser(const UserMeta* user) const;
    // Whether a slot or queue entry owned as owner says belongs to peer,
    // whose record is remote: the same user hash, and the connection that
    // asked while it is open; once it has gone, a connection from the same
    // address, which for an all-zero hash must also name the same client ID
    // and port. Another connection claiming the hash gets nothing.
    static bool belongsTo(const UserMeta& owner, Peer* peer, const UserMeta& remote);
    // The owner fields of a slot or queue entry made for peer.
    static void ownBy(UserMeta* owner, Peer* peer);
    // The user has client ID id and port port (port compared as a signed
    // 16-bit value, as the connection layer passes it).
    bool matchesIdPort(uint32_t id, int port) const;
    // The user has client ID id on the server at serverIp.
    bool matchesLowId(uint32_t serverIp, uint32_t id) const;
    const char* getUserName();
    UserMeta* getUserMeta() { return &user; }
    // The upload of the shared file with that hash to peer, or null when the
    // file is not shared or cannot be opened. What the shared record says is
    // copied under the shared list's lock.
    Upload* makeUpload(const MD4Hash& hash, Peer* peer);

    // The value that names this slot for the remote controller while it
    // exists; never 0, never that of another slot alive at the same time.
    uint32_t getHandle() const { return handle; }

    // The reach used by every slot; tests replace it.
    static Reach reach;

    // Set when the last attempt to reach the user failed because too many
    // connections were open.
    bool retry = false;
    // The slot's time counter.
    int ms = 0;

private:
    UserMeta user;
    uint32_t handle;
};
