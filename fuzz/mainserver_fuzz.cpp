// Index-server messages as the link receives them: the first input byte is
// the opcode, the rest the payload. Every handler must read only what the
// payload holds and leave nothing behind.
#include <cstddef>
#include <cstdint>

#include "client/app/CoreUIInterface.h"
#include "client/server/MainServer.h"
#include "client/messageq/MessageQ.h"
#include "client/server/ServerManager.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::OwningEvents events;
    globalCoreUI = &events;
    // A callback request dials the address it names: never from a fuzzer.
    // Its fields are read as the server list's entries are.
    if (size == 0 || data[0] == MainServer::opCallbackRequest)
        return 0;
    ServerMeta record;
    record.ip = 0x0100007F;
    record.port = 4661;
    {
        MainServer link(&record);
        link.setRefused();
        zq_ram_file_class payload(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1),
                                  0);
        link.processMessage(data[0], &payload);
    }
    // What the handlers queued or added goes, so that inputs stay apart.
    while (messageQ.process()) {
    }
    serverManager.getServers()->deleteAll();
    return 0;
}
