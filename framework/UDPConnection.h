// A datagram link to one remote IPv4 address and port, serviced by the socket
// pool like any connection: it sends queued UDPPackets one datagram each and
// hands every received datagram to its subclass.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/Connection.h"
#include "zqmin/memory/zq_ram_file_class.h"

class UDPConnection : public Connection {
public:
    // The largest datagram handled; a longer one is dropped whole.
    static constexpr int kDatagramSize = 3072;

    // A connected datagram socket to ip and port, serviced by pool. The owner
    // adds the connection to the pool once it is fully built (never the
    // constructor: the pool thread could otherwise call a half-built
    // object). Without an address or socket a line says so and hasSocket()
    // is false.
    UDPConnection(SocketPool* pool, uint32_t ip, int port);
    ~UDPConnection() override;

    // Sends the head datagram when the socket is writable, then receives one
    // datagram when it is readable. Always ends with busy cleared, unless the
    // connection is being removed.
    void doTask(SocketPool* pool) override;

    // One received datagram, on the pool's thread: the receive stream holds
    // exactly its bytes, rewound (the marker is the first byte read). Reading
    // past its end raises the base library's error; the datagram is then
    // dropped and the connection stays.
    virtual void processDatagram() = 0;

protected:
    // Over the bytes of the datagram being handled.
    zq_ram_file_class receive;

private:
    // One byte beyond the largest datagram, so that a longer one shows.
    std::unique_ptr<uint8_t[]> receiveBuffer;
};
