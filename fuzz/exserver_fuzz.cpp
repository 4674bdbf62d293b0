// Datagrams from index servers as a UDP link receives them, whole (marker,
// opcode, body), with nothing asked: every answer is dropped, and no
// handler reads more than the datagram holds.
#include <cstddef>
#include <cstdint>

#include "client/server/ServerManager.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::FuzzedLink* link = fuzzsupport::setUpLink();
    if (size > static_cast<size_t>(UDPConnection::kDatagramSize))
        return 0;
    link->feed(data, size);
    serverManager.getServers()->deleteAll();
    return 0;
}
