// "server.met" as the client loads it at start (and merges another server
// list file): the list reader, then the manager's checks. Whatever the file
// holds, the list keeps none at an address a server cannot have; a merge
// never takes it past 1,000 servers; what was loaded saves and loads again
// to the same servers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/server/ServerList.h"
#include "client/server/ServerManager.h"
#include "framework/IPPort.h"
#include "framework/ServerMeta.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A directory of the target's own for the list files.
const std::string& directory() {
    static const std::string made = fuzzsupport::scratchDir("servermet_fuzz");
    return made;
}

// The servers listed, each checked.
int checkedCount() {
    ServerList* servers = serverManager.getServers();
    servers->lock();
    int n = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(servers->getList(), &cursor)) {
        const ServerMeta* server = static_cast<ServerMeta*>(value);
        if (!isDialableAddress(server->ip, server->port))
            std::abort();
        n++;
    }
    servers->unlock();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    const std::string path = directory() + "/server.met";
    const std::string saved = directory() + "/saved.met";
    if (!fuzzsupport::writeFileBytes(path, data, size))
        std::abort();
    serverManager.loadServers(path.c_str());
    // A damaged file is kept aside under its name with ".bad".
    std::remove((path + ".bad").c_str());
    const int loaded = checkedCount();
    // The same file merged into what is there adds nothing new.
    if (!fuzzsupport::writeFileBytes(path, data, size))
        std::abort();
    serverManager.addServersFromFile(path.c_str());
    if (checkedCount() != loaded)
        std::abort();
    if (!serverManager.saveServers(saved.c_str()))
        std::abort();
    serverManager.getServers()->deleteAll();
    serverManager.loadServers(saved.c_str());
    if (checkedCount() != loaded)
        std::abort();
    serverManager.getServers()->deleteAll();
    // Merged into an empty list, the file gives at most 1,000 servers.
    serverManager.addServersFromFile(path.c_str());
    if (checkedCount() > ServerList::maxServers)
        std::abort();
    serverManager.getServers()->deleteAll();
    return 0;
}
