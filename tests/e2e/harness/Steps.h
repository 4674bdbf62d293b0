// The steps many whole-program tests begin with: a scripted server that
// offers one file a scripted peer holds, with a client set up to use that
// server; and a client started and connected to a server.
//
//   ScriptedPeer source;
//   const std::string hash = source.share("a.bin", data);
//   OfferedFile offer(source, hash, "a.bin", data.size(), "alice");
//   ClientProcess& client = offer.client;
//   ASSERT_TRUE(startConnected(client, offer.server)) << client.output();
//   client.send("s a.bin");
#pragma once

#include <cstddef>
#include <string>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"

namespace harness {

// A server whose every search finds the file `name` (its hash and size),
// with `source` as its one source, under the client ID the source says it
// has; and a client named `user` whose server list is that server (not yet
// started).
struct OfferedFile {
    OfferedFile(const ScriptedPeer& source, const std::string& hash, const std::string& name,
                size_t size, const std::string& user = ClientOptions().name);

    ScriptedServer server;
    ClientProcess client;
};

// Starts the client and connects it ("c") to its first server; waits for
// the login to reach server, then for the client's "Connected to: " line.
// Whether that line came.
bool startConnected(ClientProcess& client, ScriptedServer& server);

}  // namespace harness
