// PeerRef: one reference on a peer connection, held by a thread other than
// the socket loop for as long as it uses the connection. The socket loop
// destroys a connection whenever it closes; the connection object (its
// record, its outgoing queue) stays valid until the last reference is given
// back, so a holder may still read it and queue frames, which then go
// nowhere. A holder that must not act on a closed link asks Peer::isGone.
#pragma once

class Peer;

class PeerRef {
public:
    PeerRef() = default;
    // Takes a reference on peer (none for null).
    explicit PeerRef(Peer* peer);
    PeerRef(const PeerRef& other);
    PeerRef(PeerRef&& other) noexcept;
    PeerRef& operator=(const PeerRef& other);
    PeerRef& operator=(PeerRef&& other) noexcept;
    ~PeerRef();

    // Takes over a reference that detach handed out (a work-queue message's).
    static PeerRef adopt(Peer* peer);
    // Hands the reference over as a bare pointer, for a message that carries
    // it to another thread; adopt takes it back. Null when none is held.
    Peer* detach();
    // Gives the reference back.
    void reset();

    Peer* get() const { return peer; }
    Peer* operator->() const { return peer; }
    explicit operator bool() const { return peer != nullptr; }

private:
    Peer* peer = nullptr;
};
