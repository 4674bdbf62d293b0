// A datagram socket bound to a local port: it receives datagrams from anyone
// and can answer the sender of the one being handled.
#pragma once

#include <memory>

#include "framework/Connection.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/net/zq_address.h"

class UDPDoor : public Connection {
public:
    // The largest datagram handled; a longer one is dropped whole.
    static constexpr int kDatagramSize = 3072;
    // Datagrams handled in one step at most, so that a flood cannot hold the
    // socket loop.
    static constexpr int kMaxPerStep = 64;

    // A datagram socket on port through the installed protocol (timeoutMs
    // only matters through a proxy). The owner adds the door to pool once it
    // is fully built. On failure a line says so and hasSocket() is false.
    UDPDoor(SocketPool* pool, int port, int timeoutMs);
    ~UDPDoor() override;

    // Handles the datagrams waiting, up to kMaxPerStep.
    void doTask(SocketPool* pool) override;
    // Selected only when the socket is readable.
    bool poll() override;

    // Sends the first n bytes of the reply stream's buffer to the sender of
    // the datagram being handled: the send's result, -1 when there is no
    // sender or n is outside the buffer.
    int reply(int n);

    // One received datagram, on the pool's thread: the receive stream holds
    // exactly its bytes, rewound; the reply stream is rewound; the sender is
    // known. Reading past the datagram's end drops it.
    virtual void processDatagram() = 0;

protected:
    // The sender of the datagram being handled; null otherwise.
    std::unique_ptr<zq_address> lastSender;
    zq_ram_file_class receive;
    zq_ram_file_class replyStream;

private:
    // One byte beyond the largest datagram, so that a longer one shows.
    std::unique_ptr<uint8_t[]> receiveBuffer;
    std::unique_ptr<uint8_t[]> replyBuffer;
};
