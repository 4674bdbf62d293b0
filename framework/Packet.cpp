#include "framework/Packet.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "framework/NetworkGlobals.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/zq_error.h"

namespace {
// The first block of a received payload, and the smallest growth step after
// it: a frame's buffer never runs ahead of its arrived bytes by more than
// one step.
constexpr uint32_t kReceiveBlock = 64u << 10;
// The largest growth step of a received payload.
constexpr uint32_t kMaxReceiveStep = 1u << 20;
// Lengths of 2^31 or more are never valid.
constexpr uint32_t kLengthLimit = 0x80000000u;
// A received payload that grows past its first block gets a mapping of its
// own: growing it moves no bytes and leaves no freed block behind in the
// heap, and its pages go back to the system as soon as the frame has been
// handled, so a link costs what its frame holds and no more. Whole buffers
// (at most kWholeBufferSize) come from the heap, which reuses them from frame
// to frame without faulting in fresh pages.
constexpr uint32_t kMapSize = kReceiveBlock + 1;

// What the payload buffers of received frames hold over every link.
std::atomic<int64_t> heldTotal{0};

size_t mappedSize(uint32_t n) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (static_cast<size_t>(n) + page - 1) / page * page;
}
}  // namespace

Packet::Packet() : payload(nullptr, 0, 0) {}

Packet::Packet(int n) : payload(nullptr, 0, 0) {
    const uint32_t size = n > 0 ? static_cast<uint32_t>(n) : 0;
    // Zero-filled: a body that falls short of the length sends zeros, never
    // whatever the heap held.
    void* block = zq_malloc(std::max<uint32_t>(size, 1));
    std::memset(block, 0, std::max<uint32_t>(size, 1));
    payload.set_buffer(block, size, kGrowStep);
    length = static_cast<int>(size);
    setHeaderLength(size);
}

Packet::~Packet() {
    freeReceived();
}

int64_t Packet::receiveHeld() {
    return heldTotal.load();
}

void Packet::freeReceived() {
    void* block = payload.get_buffer();
    if (mapped) {
        munmap(block, mappedSize(held));
    } else {
        zq_free(block);
    }
    heldTotal -= held;
    held = 0;
    mapped = false;
    payload.set_buffer(nullptr, 0, 0);
}

void Packet::setHeaderLength(uint32_t n) {
    header[0] = kMarker;
    header[1] = static_cast<uint8_t>(n);
    header[2] = static_cast<uint8_t>(n >> 8);
    header[3] = static_cast<uint8_t>(n >> 16);
    header[4] = static_cast<uint8_t>(n >> 24);
}

void Packet::setLength() {
    length = payload.tell();
    setHeaderLength(static_cast<uint32_t>(length));
}

Packet* Packet::clone() const {
    Packet* copy = new Packet(length);
    if (length > 0) {
        copy->payload.write(const_cast<zq_ram_file_class&>(payload).get_buffer(),
                            static_cast<unsigned>(length));
    }
    return copy;
}

void Packet::reset() {
    freeReceived();
    std::memset(header, 0, sizeof header);
    headerDone = 0;
    length = 0;
    payloadDone = 0;
}

int Packet::readHeader(zq_socket* socket, int& received, uint32_t maxLength, uint32_t wholeUpTo) {
    const int n =
        socket->read(header + headerDone, static_cast<unsigned>(kHeaderSize - headerDone));
    if (n < 0) {
        return FAILED;
    }
    received += n;
    headerDone += n;
    if (headerDone < kHeaderSize) {
        return INCOMPLETE;
    }
    if (header[0] != kMarker) {
        return FAILED;
    }
    const uint32_t n32 = static_cast<uint32_t>(header[1]) | static_cast<uint32_t>(header[2]) << 8 |
                         static_cast<uint32_t>(header[3]) << 16 |
                         static_cast<uint32_t>(header[4]) << 24;
    if (n32 == 0 || n32 >= kLengthLimit || n32 > maxLength) {
        return FAILED;
    }
    length = static_cast<int>(n32);
    payloadDone = 0;
    return growForReceive(n32 <= wholeUpTo) ? COMPLETE : FAILED;
}

bool Packet::growForReceive(bool whole) {
    const uint32_t capacity = payload.get_capacity();
    // Doubling while it grows, by at most kMaxReceiveStep: the buffer stays
    // within twice the bytes that have arrived (and one block at the start).
    const uint32_t step = capacity == 0
                              ? kReceiveBlock
                              : std::min(std::max(capacity, kReceiveBlock), kMaxReceiveStep);
    const uint32_t target =
        whole ? static_cast<uint32_t>(length)
              : std::min<uint32_t>(static_cast<uint32_t>(length), capacity + step);
    if (target <= capacity) {
        return true;
    }
    const int64_t more = static_cast<int64_t>(target) - held;
    if (heldTotal.fetch_add(more) + more > kMaxReceiveHeld) {
        heldTotal -= more;
        return false;
    }
    void* old = payload.get_buffer();
    void* block = nullptr;
    if (!whole && target >= kMapSize) {
        if (mapped) {
            block = mremap(old, mappedSize(held), mappedSize(target), MREMAP_MAYMOVE);
        } else {
            block = mmap(nullptr, mappedSize(target), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block != MAP_FAILED) {
                if (payloadDone > 0) {
                    std::memcpy(block, old, static_cast<size_t>(payloadDone));
                }
                zq_free(old);
            }
        }
        if (block == MAP_FAILED) {
            // The old block is still the packet's; reset frees it.
            heldTotal -= more;
            return false;
        }
        mapped = true;
    } else {
        try {
            block = zq_realloc(old, target);
        } catch (zq_err&) {
            heldTotal -= more;
            return false;
        }
    }
    held = target;
    // Fixed: handlers only read a received payload.
    payload.set_buffer(block, target, 0);
    return true;
}

int Packet::read(zq_socket* socket, int& received, uint32_t maxLength, uint32_t wholeUpTo) {
    received = 0;
    if (headerDone < kHeaderSize) {
        const int r = readHeader(socket, received, maxLength, wholeUpTo);
        if (r != COMPLETE) {
            return r;
        }
    }
    int want = std::min(length - payloadDone, receiveBudget.load(std::memory_order_relaxed));
    if (want < 1) {
        return INCOMPLETE;
    }
    if (static_cast<uint32_t>(payloadDone) == payload.get_capacity() && !growForReceive(false)) {
        return FAILED;
    }
    want = std::min(want, static_cast<int>(payload.get_capacity()) - payloadDone);
    uint8_t* block = static_cast<uint8_t*>(payload.get_buffer());
    const int n = socket->read(block + payloadDone, static_cast<unsigned>(want));
    if (n < 0) {
        return FAILED;
    }
    if (n == 0) {
        return INCOMPLETE;
    }
    received += n;
    payloadDone += n;
    if (payloadDone < length) {
        return INCOMPLETE;
    }
    // Rewound over exactly the payload, for the message handlers.
    payload.set_buffer(block, static_cast<uint32_t>(length), 0);
    return COMPLETE;
}

int Packet::writeHeader(zq_socket* socket, int& sent) {
    const int n =
        socket->write(header + headerDone, static_cast<unsigned>(kHeaderSize - headerDone));
    if (n < 0) {
        return FAILED;
    }
    sent += n;
    headerDone += n;
    return headerDone < kHeaderSize ? INCOMPLETE : COMPLETE;
}

int Packet::write(zq_socket* socket, int& sent) {
    sent = 0;
    const uint8_t* block = static_cast<const uint8_t*>(payload.get_buffer());
    int want = std::min(length - payloadDone, sendBudget.load(std::memory_order_relaxed));
    if (headerDone < kHeaderSize && want > 0 && want <= kCombinedWrite) {
        // The header and the first payload chunk in one system call: a header
        // sent alone is a small segment that the peer acknowledges late, and a
        // payload shorter than a full segment waits behind it for that
        // delayed ACK. Larger chunks fill whole segments, which leave at once.
        thread_local std::unique_ptr<uint8_t[]> combined;
        if (!combined) {
            combined = std::make_unique<uint8_t[]>(kHeaderSize + kCombinedWrite);
        }
        const int headerLeft = kHeaderSize - headerDone;
        std::memcpy(combined.get(), header + headerDone, static_cast<size_t>(headerLeft));
        std::memcpy(combined.get() + headerLeft, block + payloadDone, static_cast<size_t>(want));
        const int n = socket->write(combined.get(), static_cast<unsigned>(headerLeft + want));
        if (n < 0) {
            return FAILED;
        }
        sent = n;
        if (n <= headerLeft) {
            headerDone += n;
            return INCOMPLETE;
        }
        headerDone = kHeaderSize;
        payloadDone += n - headerLeft;
        return payloadDone == length ? COMPLETE : INCOMPLETE;
    }
    if (headerDone < kHeaderSize) {
        const int r = writeHeader(socket, sent);
        if (r != COMPLETE) {
            return r;
        }
    }
    if (payloadDone == length) {
        return COMPLETE;
    }
    if (want <= 0) {
        return INCOMPLETE;
    }
    const int n = socket->write(block + payloadDone, static_cast<unsigned>(want));
    if (n < 0) {
        return FAILED;
    }
    sent += n;
    payloadDone += n;
    return payloadDone == length ? COMPLETE : INCOMPLETE;
}
