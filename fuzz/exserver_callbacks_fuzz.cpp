// Failed callbacks (158) from an index server over UDP. The first input byte
// steers the run: bit 0 asks the link for a callback of the ID in the
// datagram's bytes 2 to 5 first, bit 1 moves the clock past the answer
// window; the rest is the datagram, whole. Every handler reads only what the
// datagram holds, whoever hears the failure.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::FuzzedLink* link = fuzzsupport::setUpLink();
    if (size < 1 || size - 1 > static_cast<size_t>(UDPConnection::kDatagramSize))
        return 0;
    const uint8_t steer = data[0];
    if (steer & 1) {
        uint32_t id = 0;
        if (size > 3)
            std::memcpy(&id, data + 3, std::min<size_t>(4, size - 3));
        link->sendCallbackRequest(id);
        link->takeSent();
    }
    ExServer::clockSkewMs = (steer & 2) ? ExServer::answerWindowMs + 1 : 0;
    link->feed(data + 1, size - 1);
    ExServer::clockSkewMs = 0;
    return 0;
}
