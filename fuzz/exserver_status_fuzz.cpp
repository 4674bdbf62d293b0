// Status answers (151) from an index server over UDP, after a status request
// of the link. The first input byte steers the run: bit 0 sends the request
// first, bit 1 writes the time that request sent into the datagram's time
// field (bytes 2 to 5), bit 2 moves the clock past the answer window; the
// rest is the datagram, whole. Only an answer to an open request with the
// sent time, within the window, reaches the server list, and only once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/server/ServerManager.h"
#include "framework/ServerMeta.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"

namespace {
// The server's history: 1 after its request, 0 once an answer was taken.
int historyOfLinkServer() {
    ServerList* servers = serverManager.getServers();
    servers->lock();
    ServerMeta* server = servers->find(0x0100007F, 4661);
    const int history = server != nullptr ? server->history : -1;
    servers->unlock();
    return history;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::FuzzedLink* link = fuzzsupport::setUpLink();
    if (size < 1 || size - 1 > static_cast<size_t>(UDPConnection::kDatagramSize))
        return 0;
    const uint8_t steer = data[0];
    std::vector<uint8_t> datagram(data + 1, data + size);
    serverManager.addServer(0x0100007F, 4661);
    std::string request;
    if (steer & 1) {
        link->sendStatusRequest();
        request = link->takeSent();
        if (request.size() != 6)
            std::abort();
        // The manager counts the request into the history.
        ServerList* servers = serverManager.getServers();
        servers->lock();
        servers->find(0x0100007F, 4661)->history = 1;
        servers->unlock();
    }
    if ((steer & 2) && datagram.size() >= 6 && request.size() == 6)
        std::memcpy(datagram.data() + 2, request.data() + 2, 4);
    ExServer::clockSkewMs = (steer & 4) ? ExServer::answerWindowMs + 1 : 0;
    // An answer that echoes the sent time is the asked one, however it came
    // to hold it (copied by steer bit 2, or found by the fuzzer).
    const bool echoesRequest = request.size() == 6 && datagram.size() >= 6 &&
                               std::memcmp(datagram.data() + 2, request.data() + 2, 4) == 0;
    const bool answers = (steer & 1) && echoesRequest && !(steer & 4) && datagram.size() >= 14 &&
                         datagram[0] == 0xE3 && datagram[1] == ExServer::opStatusAnswer;
    link->feed(datagram.data(), datagram.size());
    if ((steer & 1) && (historyOfLinkServer() == 0) != answers)
        std::abort();
    // A second copy is never taken.
    if (steer & 1) {
        ServerList* servers = serverManager.getServers();
        servers->lock();
        servers->find(0x0100007F, 4661)->history = 1;
        servers->unlock();
        link->feed(datagram.data(), datagram.size());
        if (historyOfLinkServer() != 1)
            std::abort();
    }
    ExServer::clockSkewMs = 0;
    serverManager.getServers()->deleteAll();
    return 0;
}
