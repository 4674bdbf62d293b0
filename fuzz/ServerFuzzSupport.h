// What the index-server fuzz targets share: core events that free what they
// are handed, so that millions of inputs leave nothing behind, and a UDP link
// that takes a datagram as its socket loop would hand it over and sends
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/app/CoreUIInterface.h"
#include "client/files/FileMeta.h"
#include "client/server/ExServer.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/SocketPool.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/zq_error.h"

namespace fuzzsupport {

class OwningEvents : public CoreUIInterface {
public:
    void addSearchResult(FileMeta* result) override { delete result; }
};

// A link to 127.0.0.1:4661 (UDP 4665) outside any socket loop.
class FuzzedLink : public ExServer {
public:
    explicit FuzzedLink(SocketPool* pool) : ExServer(0x0100007F, 4661, pool) {}
    // Feeds a datagram to the link as its socket loop would.
    void feed(const uint8_t* data, size_t size) {
        receive.set_buffer(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
        try {
            processDatagram();
        } catch (const zq_err&) {
            // The socket loop drops a datagram cut within its first two bytes.
        }
    }
    // The bytes of the oldest request queued (marker and opcode first); the
    // queue is emptied.
    std::string takeSent() {
        std::string first;
        while (Packet* packet = static_cast<Packet*>(outgoing.removeAt(0))) {
            zq_ram_file_class& body = packet->getPayload();
            if (first.empty())
                first.assign(static_cast<const char*>(body.get_buffer()), size_t(body.size()));
            delete packet;
        }
        return first;
    }
};

// The quiet sink, the owning events, a protocol, and one link for the
// whole run.
inline FuzzedLink* setUpLink() {
    static OwningEvents events;
    globalCoreUI = &events;
    if (globalProtocol == nullptr)
        globalProtocol = zq_create_tcpip_protocol(nullptr).release();
    static SocketPool pool;
    static FuzzedLink* link = new FuzzedLink(&pool);
    return link;
}

}  // namespace fuzzsupport
