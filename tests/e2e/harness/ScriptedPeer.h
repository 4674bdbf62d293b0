// A scripted client for the whole-program tests: the other end of the
// client-to-client protocol on 127.0.0.1. It listens on a free port (give
// wire::loopbackId(1) and port() to a ScriptedServer as a source) and can
// dial the client's listener; it answers a hello with its hello answer and
// serves the files it holds from memory:
//
//   const std::string data = wire::patternBytes(25'000'000, 7);  // three parts
//   ScriptedPeer peer;
//   const std::string hash = peer.share("big.bin", data);
//   peer.corruptPart(hash, 1);          // part 1 goes out damaged (optional)
//   server.addSource(hash, wire::loopbackId(1), peer.port());
//   ... client downloads ...
//   peer.waitFrame(0x47, 30s);          // recorded like every frame
//
// Built-in answers (each can be replaced through setHandler): hello (0x01)
// -> hello answer; file status request (0x4F) -> the parts it holds (count 0
// for all of them); part hashes (0x51); file name (0x58); slot request
// (0x54) -> slot granted when grantSlots; part request (0x47) -> part data
// (0x46) of each asked range, in chunks of chunkSize bytes, for the parts
// it holds; unknown hashes -> no such file (0x48). sendPartData sends any
// range, asked or not; sendFrame/send any bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness/FrameEndpoint.h"
#include "tests/e2e/harness/Wire.h"

namespace harness {

struct PeerOptions {
    std::string userHash = std::string(16, '\x5A');
    // Its client ID as it says in its hello: 127.0.0.1, where it listens (it
    // listens on any other loopback address given here).
    uint32_t clientId = wire::loopbackId(1);
    std::string name = "scripted peer";
    // The index server it says it is on.
    uint32_t serverIp = wire::loopbackId(1);
    int serverPort = 4661;
    bool grantSlots = true;
    bool answerHello = true;
    // Part data frames carry at most this many bytes: a whole asked range
    // by default, since the client reads one chunk per connection per
    // socket-loop cycle and small frames would make big files slow.
    size_t chunkSize = 184320;
};

class ScriptedPeer : public FrameEndpoint {
public:
    ScriptedPeer() : ScriptedPeer(PeerOptions()) {}
    explicit ScriptedPeer(const PeerOptions& options);
    ~ScriptedPeer() override;

    // Holds a file (all parts, or those marked in `held`); returns its hash.
    std::string share(const std::string& name, const std::string& data,
                      const std::vector<bool>& held = {});
    // Serves part `part` of the file with its bytes changed.
    void corruptPart(const std::string& hash, uint32_t part);

    // Dials the client's listener and says hello; the link, or -1.
    int connectTo(int port);
    // The hello answer this peer sends, and its hello.
    std::string helloAnswer() const;
    std::string hello() const;
    // Part data of [start, end) of a held file on a link, in chunks.
    bool sendPartData(int link, const std::string& hash, uint32_t start, uint32_t end);

    // File bytes sent in part data so far.
    uint64_t bytesServed() const { return served_; }
    const PeerOptions& options() const { return options_; }

protected:
    void onFrame(const Frame& frame) override;

private:
    struct File {
        std::string name;
        std::string data;  // as served (a corrupted part changed)
        wire::FileHashes hashes;
        std::vector<bool> held;
    };
    bool holds(const File& f, uint32_t start, uint32_t end) const;

    PeerOptions options_;
    std::map<std::string, File> files_;  // guarded by mutex_
    std::atomic<uint64_t> served_{0};
};

}  // namespace harness
