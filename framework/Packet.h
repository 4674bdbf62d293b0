// One TCP message as it travels:
//
//   offset 0, 1 byte:  marker, always 0xE3
//   offset 1, 4 bytes: payload length n, unsigned little-endian
//   offset 5, n bytes: payload; its first byte is the opcode
//
// A packet is either built for sending (the sender writes the opcode and the
// body into the payload stream) or assembled from the socket a chunk at a
// time. Each read or write call moves at most one header chunk and one
// payload chunk, each payload chunk within the socket loop's byte budget, so
// that one connection cannot hold the loop.
#pragma once

#include <cstdint>

#include "zqmin/memory/zq_ram_file_class.h"

class zq_socket;

class Packet {
public:
    // Answers of read and write.
    enum { INCOMPLETE = 0, COMPLETE = 1, FAILED = 2 };

    static constexpr uint8_t kMarker = 0xE3;
    static constexpr int kHeaderSize = 5;
    // The largest payload accepted from a peer once it has sent its first
    // message: room for a whole shared-file or search-result list and for a
    // data packet, small enough that a peer cannot make the client commit
    // unbounded memory.
    static constexpr uint32_t kMaxFrameSize = 16u << 20;
    // Hellos and logins are small: before its first message a connection is
    // held to this, so an anonymous connection cannot make the client commit
    // large buffers.
    static constexpr uint32_t kMaxFirstFrameSize = 64u << 10;
    // A frame up to this size on a connection past its first message gets
    // its whole payload buffer once its header is in, so that one read takes
    // everything that has arrived. Larger frames, and every frame before the
    // first message, grow their buffer as their bytes arrive: a stranger who
    // announces a large frame costs nothing until the bytes come.
    static constexpr uint32_t kWholeBufferSize = 1u << 20;
    // The payload buffers of all frames being received, over every link
    // together, hold at most this much; a frame whose buffer would pass it
    // fails, which closes its link.
    static constexpr int64_t kMaxReceiveHeld = 64 << 20;

    // An empty packet, ready to receive a frame.
    Packet();
    // A packet for sending with a zero-filled payload of n bytes and the
    // header 0xE3, n. The sender writes the opcode and the body (filling the
    // n bytes exactly, or calling setLength afterwards).
    explicit Packet(int n);
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    virtual ~Packet();

    // Moves at most the header's missing bytes and one payload chunk of the
    // smaller of what is left and sendBudget. The header may go out even when
    // the budget is spent. sent: the bytes this call wrote.
    virtual int write(zq_socket* socket, int& sent);
    // Called once after the whole packet has been written, before it is
    // deleted.
    virtual void sent() {}

    // Reads at most the header's missing bytes and one payload chunk of the
    // smaller of what is left and receiveBudget. A marker other than 0xE3
    // (checked once the fifth byte is in), a length of 0, of 2^31 or more or
    // above maxLength, a payload that cannot be held (also within
    // kMaxReceiveHeld), the end of the stream and a failed read give FAILED.
    // A frame of at most wholeUpTo bytes gets its whole buffer with its
    // header; a larger one grows its buffer as its bytes arrive, never ahead
    // of them by more than one bounded step. received: the bytes this call
    // read.
    int read(zq_socket* socket, int& received, uint32_t maxLength = kMaxFrameSize,
             uint32_t wholeUpTo = 0);

    // Sets the length (and the header) to the payload stream's position, for
    // a sender that did not know the length in advance.
    void setLength();
    // A new packet of the same length with a copy of the payload bytes.
    Packet* clone() const;
    // Frees the payload and returns to the empty state.
    void reset();

    // The bytes that the payload buffers of received frames hold now, over
    // every packet.
    static int64_t receiveHeld();

    // The payload stream: written by a sender, read by message handlers (a
    // complete received payload is rewound to its start).
    zq_ram_file_class& getPayload() { return payload; }
    int getLength() const { return length; }
    // Whether the sender's writes reached exactly the announced length, so no
    // byte of the buffer goes out unwritten.
    bool isFilled() { return payload.tell() == length; }

protected:
    // The marker and the length exactly as they travel.
    uint8_t header[kHeaderSize] = {0, 0, 0, 0, 0};
    int headerDone = 0;
    int length = 0;
    int payloadDone = 0;
    // Over the packet's own block (zq_malloc), which it frees; writes past the
    // end grow it by 1024 bytes.
    zq_ram_file_class payload;

private:
    // Bytes of a received payload's buffer counted in the receive total;
    // 0 for a packet built for sending.
    uint32_t held = 0;
    // Whether that buffer is a mapping of its own (large buffers), which is
    // given back to the system as soon as the frame has been handled.
    bool mapped = false;

    static constexpr uint32_t kGrowStep = 1024;
    // The largest first payload chunk that goes in the same system call as
    // the header: a whole segment on loopback, so that request/answer
    // exchanges of frames up to this size never wait for a delayed ACK.
    static constexpr int kCombinedWrite = 64 << 10;

    // The header half of read: INCOMPLETE until the fifth byte is in, then
    // COMPLETE with the first payload block allocated, or FAILED.
    int readHeader(zq_socket* socket, int& received, uint32_t maxLength, uint32_t wholeUpTo);
    // The header half of write: INCOMPLETE while header bytes are left.
    int writeHeader(zq_socket* socket, int& sent);
    // Makes room for the next received bytes (the whole payload when whole);
    // false when it cannot.
    bool growForReceive(bool whole);
    // Gives back the received payload's buffer and its share of the total.
    void freeReceived();
    void setHeaderLength(uint32_t n);
};
