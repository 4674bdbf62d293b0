#include "tests/e2e/harness/Steps.h"

#include <cstdint>

#include "tests/e2e/harness/Wire.h"

namespace harness {

namespace {

ClientOptions optionsFor(const std::string& user, int serverPort) {
    ClientOptions options;
    options.name = user;
    options.servers = {serverPort};
    return options;
}

}  // namespace

OfferedFile::OfferedFile(const ScriptedPeer& source, const std::string& hash,
                         const std::string& name, size_t size, const std::string& user)
    : client(optionsFor(user, server.port())) {
    server.addResult(wire::fileRecord(hash, name, uint32_t(size)));
    server.addSource(hash, source.options().clientId, source.port());
}

bool startConnected(ClientProcess& client, ScriptedServer& server) {
    client.start();
    client.send("c");
    server.waitLogin();
    return client.waitFor("Connected to: ");
}

}  // namespace harness
