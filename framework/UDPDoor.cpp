/*
 * Receives datagrams on one local port and lets a subclass answer each of them. poll() claims the
 * door by setting busy once the socket set shows it readable; doTask() then drains the socket and
 * clears busy. Before each processDatagram() the receive stream is set over the new bytes, the
 * reply stream is rewound and lastSender is filled, so reply() has a target only during that call.
 */
#include "framework/UDPDoor.h"

#include <utility>

#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/zq_error.h"

UDPDoor::UDPDoor(SocketPool* pool, int port, int timeoutMs)
    : Connection(std::unique_ptr<zq_socket>(), pool),
      receive(nullptr, 0, 0),
      replyStream(nullptr, 0, 0) {
    socket = getProtocol()->listen(port, timeoutMs, ZQ_SOCK_DATAGRAM, nullptr);
    if (!socket) {
        globalUI->print("ERROR: couldn't create UDPDoor\n");
        return;
    }
    // doTask() reads until nothing is left, so a blocking socket would hold the pool's thread on
    // the read after the last datagram.
    socket->set_blocking(false);
    receiveBuffer = std::make_unique<uint8_t[]>(kDatagramSize + 1);
    replyBuffer = std::make_unique<uint8_t[]>(kDatagramSize);
    replyStream.set_buffer(replyBuffer.get(), kDatagramSize, 0);
}

UDPDoor::~UDPDoor() = default;

bool UDPDoor::poll() {
    // A door still being serviced is not selected again, which keeps two steps from sharing its
    // buffers.
    if (busy || socket == nullptr || pool->getSocketSet() == nullptr) {
        return false;
    }
    if (!socket->check_in_set(pool->getSocketSet(), ZQ_SOCK_READABLE)) {
        return false;
    }
    busy = true;
    return true;
}

void UDPDoor::doTask(SocketPool*) {
    try {
        for (int handled = 0; handled < kMaxPerStep; ++handled) {
            std::unique_ptr<zq_address> sender;
            const int n = socket->read_from(receiveBuffer.get(), kDatagramSize + 1, &sender);
            if (n <= 0) {
                break;
            }
            // A datagram longer than the buffer is dropped whole, never parsed cut.
            if (n > kDatagramSize) {
                // The skipped datagram still counts towards the 64 of this step.
                continue;
            }
            receive.set_buffer(receiveBuffer.get(), static_cast<uint32_t>(n), 0);
            replyStream.seek(0);
            lastSender = std::move(sender);
            try {
                processDatagram();
            } catch (zq_err&) {
                globalUI->debug("*** Exception in UDPDoor\n");
            }
            lastSender.reset();
        }
    } catch (zq_err&) {
        globalUI->debug("*** Exception in UDPDoor\n");
    }
    lastSender.reset();
    busy = false;
}

// Sends from the start of replyBuffer whatever the reply stream's position, so the caller must
// pass the number of bytes it wrote.
int UDPDoor::reply(int n) {
    if (lastSender == nullptr || n < 0 || n > kDatagramSize) {
        return -1;
    }
    return socket->write_to(replyBuffer.get(), static_cast<unsigned>(n), *lastSender);
}
