// Datagrams from index servers as a UDP link receives them, whole (marker,
// opcode, body). Every handler must read only what the datagram holds.
#include <cstddef>
#include <cstdint>

#include "client/app/CoreUIInterface.h"
#include "client/server/ExServer.h"
#include "client/server/ServerManager.h"
#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/zq_error.h"

namespace {
// Feeds a datagram to the link as its socket loop would.
class FuzzedLink : public ExServer {
public:
    explicit FuzzedLink(SocketPool* pool) : ExServer(0x0100007F, 4661, pool) {}
    void feed(const uint8_t* data, size_t size) {
        receive.set_buffer(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
        try {
            processDatagram();
        } catch (const zq_err&) {
            // The socket loop drops a datagram cut within its first two bytes.
        }
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::OwningEvents events;
    globalCoreUI = &events;
    if (globalProtocol == nullptr)
        globalProtocol = zq_create_tcpip_protocol(nullptr).release();
    static SocketPool pool;
    static FuzzedLink* link = new FuzzedLink(&pool);
    if (size > static_cast<size_t>(UDPConnection::kDatagramSize))
        return 0;
    link->feed(data, size);
    serverManager.getServers()->deleteAll();
    return 0;
}
