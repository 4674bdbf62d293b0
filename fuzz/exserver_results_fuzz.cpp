// Search results (153) from an index server over UDP. The first input byte
// steers the run: bit 0 sends a search to the link first (without it the
// clock moves past the window of every earlier one), bit 1 moves the clock
// past the answer window; the rest is the datagram, whole. A result is read
// only within what the datagram holds, and reaches the user only when the
// link was sent the search within the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/app/CoreUIInterface.h"
#include "client/server/ServerManager.h"
#include "framework/SN_FindStr.h"
#include "framework/Search.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"

namespace {
// Counts the results that reach the user, and frees them.
class CountingEvents : public fuzzsupport::OwningEvents {
public:
    void addSearchResult(FileMeta* result) override {
        shown++;
        OwningEvents::addSearchResult(result);
    }
    int shown = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::FuzzedLink* link = fuzzsupport::setUpLink();
    static CountingEvents events;
    globalCoreUI = &events;
    static Search* search = [] {
        Search* s = new Search();
        s->add(new SN_FindStr("a"), SEARCH_AND);
        return s;
    }();
    if (size < 1 || size - 1 > static_cast<size_t>(UDPConnection::kDatagramSize))
        return 0;
    const uint8_t steer = data[0];
    if (steer & 1) {
        link->sendSearch(search);
        link->takeSent();
    }
    ExServer::clockSkewMs = (steer & 2) || !(steer & 1) ? ExServer::answerWindowMs + 1 : 0;
    const int before = events.shown;
    link->feed(data + 1, size - 1);
    // Without a search within the window nothing is shown.
    if (events.shown != before && ((steer & 3) != 1))
        std::abort();
    ExServer::clockSkewMs = 0;
    return 0;
}
