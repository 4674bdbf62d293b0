/*
 * Copying adds a reference, while moving, adopt and detach pass an existing one along uncounted;
 * reset gives back what is held.
 */
#include "client/peer/PeerRef.h"

#include <utility>

#include "client/peer/Peer.h"

PeerRef::PeerRef(Peer* held) : peer(held) {
    if (peer != nullptr)
        peer->addRef();
}

PeerRef::PeerRef(const PeerRef& other) : PeerRef(other.peer) {}

PeerRef::PeerRef(PeerRef&& other) noexcept : peer(std::exchange(other.peer, nullptr)) {}

PeerRef& PeerRef::operator=(const PeerRef& other) {
    if (this != &other) {
        // The copy takes its reference first; after the swap its destructor releases the old one.
        PeerRef copy(other);
        std::swap(peer, copy.peer);
    }
    return *this;
}

PeerRef& PeerRef::operator=(PeerRef&& other) noexcept {
    if (this != &other) {
        reset();
        peer = std::exchange(other.peer, nullptr);
    }
    return *this;
}

PeerRef::~PeerRef() {
    reset();
}

PeerRef PeerRef::adopt(Peer* held) {
    PeerRef ref;
    ref.peer = held;
    return ref;
}

Peer* PeerRef::detach() {
    return std::exchange(peer, nullptr);
}

void PeerRef::reset() {
    // Cleared before the release, which may free the peer, so a repeated reset does nothing.
    if (Peer* held = std::exchange(peer, nullptr))
        held->release();
}
