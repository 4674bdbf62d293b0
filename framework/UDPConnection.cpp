/*
 * Services one connected datagram socket in steps: each doTask() sends at most one queued packet,
 * then reads at most one datagram and passes it to processDatagram() through the receive stream.
 * That stream is set over receiveBuffer afresh for each datagram, so its contents last only until
 * the next one. A library error during parsing costs that datagram, while one from the socket work
 * around it takes the connection out of the pool.
 */
#include "framework/UDPConnection.h"

#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "framework/UDPPacket.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/zq_error.h"

UDPConnection::UDPConnection(SocketPool* pool, uint32_t ip, int port)
    : Connection(ip, port), receive(nullptr, 0, 0) {
    this->pool = pool;
    std::unique_ptr<zq_address> address = getProtocol()->name_to_address(addressText, -1, 0);
    if (address) {
        receiveBuffer = std::make_unique<uint8_t[]>(kDatagramSize + 1);
        address->set_port(port);
        socket = getProtocol()->connect(*address, ZQ_SOCK_DATAGRAM, false);
    }
    if (!socket) {
        globalUI->print("ERROR: couldn't make UDPConnection\n");
    }
}

UDPConnection::~UDPConnection() = default;

void UDPConnection::doTask(SocketPool*) {
    if (closing) {
        // Nothing touches the object after remove(), here or in the outer handler below; busy
        // stays set on both paths.
        pool->remove(this);
        return;
    }
    try {
        if (readyFlags & ZQ_SOCK_WRITABLE) {
            // The packet stays in the queue while it is being sent and is deleted only on COMPLETE
            // or FAILED, so a failed datagram is not tried again.
            if (Packet* head = static_cast<Packet*>(outgoing.first())) {
                int sent = 0;
                const int result = head->write(socket.get(), sent);
                if (result == Packet::COMPLETE) {
                    outgoing.remove(head);
                    delete head;
                } else if (result == Packet::FAILED) {
                    outgoing.remove(head);
                    delete head;
                    globalUI->debug("UDPConnection: (write error)\n");
                }
                // A send that would block keeps the datagram for the next cycle.
            }
        }
        if (readyFlags & ZQ_SOCK_READABLE) {
            // A datagram of 3072 bytes returns 3072 and is handled; a longer one also fills the
            // extra byte, returns 3073 and is skipped below.
            const int n = socket->read_from(receiveBuffer.get(), kDatagramSize + 1, nullptr);
            // A datagram longer than the buffer is dropped whole, never parsed cut.
            if (n > 0 && n <= kDatagramSize) {
                receive.set_buffer(receiveBuffer.get(), static_cast<uint32_t>(n), 0);
                try {
                    processDatagram();
                } catch (zq_err&) {
                    // A malformed datagram is dropped; the link stays.
                    globalUI->debug("Exception in UDPConnection::doTask %d\n",
                                    static_cast<int32_t>(ip));
                }
            }
        }
        busy = false;
    } catch (zq_err&) {
        globalUI->debug("Exception in UDPConnection::doTask %d\n", static_cast<int32_t>(ip));
        pool->remove(this);
    }
}
