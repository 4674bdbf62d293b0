// The client-to-client message readers: the first input byte is the opcode,
// the rest the payload after it, handed to a connection that has no socket
// (its answers only queue). A payload shorter than its fields raises the base
// library's error, which the connection's step would catch; everything else
// must be read within the payload and dropped or answered. The slot and part
// requests only pass the payload on to the upload pool, whose own target
// fuzzes them; they are left out here.
#include <cstddef>
#include <cstdint>

#include "client/app/ClientApp.h"
#include "client/peer/ClientList.h"
#include "client/app/CoreUIInterface.h"
#include "client/files/FileMeta.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PeerFuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

// Swallows the core's events and messages as the quiet sink does.
class QuietCoreUI : public CoreUIInterface {
public:
    void println(const char*, ...) override {}
    void print(const char*, ...) override {}
    void debug(const char*, ...) override {}
    void printFlush(const char*, ...) override {}
};

// The quiet event interface, and one shared file (hash 00..00, two part
// hashes) so that the requests for it reach their answers.
void setUpPeerOnce() {
    static QuietCoreUI ui;
    static const bool ready = [] {
        globalUI = &ui;
        globalCoreUI = &ui;
        fuzzsupport::setUpPeerSide();
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    setUpPeerOnce();
    if (size == 0 || data[0] == Peer::opPartRequest || data[0] == Peer::opAskSlot ||
        data[0] == Peer::opCancelTransfer)
        return 0;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    Peer* peer = new Peer(0x0100007F, 4662);
    try {
        peer->processMessage(data[0], &in);
    } catch (const zq_err&) {
    }
    // Whatever was read stays inside the payload.
    if (in.tell() > in.size())
        __builtin_trap();
    delete peer;
    if (clientList.count() != 0)
        __builtin_trap();
    return 0;
}
