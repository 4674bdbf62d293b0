// One UDP datagram as it travels (its own size delimits it):
//
//   offset 0, 1 byte: marker, always 0xE3
//   offset 1, 1 byte: opcode
//   offset 2, rest:   message body
//
// The packet's length is the whole datagram and its buffer holds it from the
// marker on; the buffer has a fixed size.
#pragma once

#include <cstdint>

#include "framework/Packet.h"

class UDPPacket : public Packet {
public:
    // A datagram of n + 1 bytes whose marker is already written; the sender
    // writes the opcode and the body (n bytes together) into the payload
    // stream and queues the packet with Connection::send.
    explicit UDPPacket(int n);

    // One send of the whole datagram: COMPLETE when it all went, INCOMPLETE
    // when the send would block (the datagram stays queued), FAILED for a
    // short or failed send. sent is left at 0: datagrams are not charged
    // against the socket loop's budgets.
    int write(zq_socket* socket, int& sent) override;

    // Sends the datagram once, without a connection, to ip and port:
    // COMPLETE when it went, FAILED when it did not (a send that would block
    // included: nothing keeps it for later), -1 when no address or socket
    // could be had.
    int sendTo(uint32_t ip, int port);
};
