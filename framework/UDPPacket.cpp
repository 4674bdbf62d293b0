#include "framework/UDPPacket.h"

#include <cstring>
#include <memory>

#include "framework/NetworkGlobals.h"
#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

UDPPacket::UDPPacket(int n) {
    const uint32_t size = static_cast<uint32_t>(n > 0 ? n : 0) + 1;
    // Zero-filled, as every packet for sending is.
    void* block = zq_malloc(size);
    std::memset(block, 0, size);
    payload.set_buffer(block, size, 0);
    payload.write_8(kMarker);
    length = static_cast<int>(size);
}

int UDPPacket::write(zq_socket* socket, int& sent) {
    sent = 0;
    const int n = socket->write(payload.get_buffer(), static_cast<unsigned>(length));
    if (n == length) {
        return COMPLETE;
    }
    return n == 0 ? INCOMPLETE : FAILED;
}

int UDPPacket::sendTo(uint32_t ip, int port) {
    zq_str text;
    ipToText(ip, text);
    std::unique_ptr<zq_address> address = getProtocol()->name_to_address(text, -1, 0);
    if (!address) {
        return -1;
    }
    address->set_port(port);
    std::unique_ptr<zq_socket> socket = getProtocol()->connect(*address, ZQ_SOCK_DATAGRAM, false);
    address.reset();
    if (!socket) {
        return -1;
    }
    int sent = 0;
    // The socket goes with this call, so a send that would block loses the
    // datagram as surely as a failed one, and says so.
    return write(socket.get(), sent) == COMPLETE ? COMPLETE : FAILED;
}
