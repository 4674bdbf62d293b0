// Source answers (155) from an index server over UDP, for a file being
// downloaded. The first input byte steers the run: bit 0 asks the link for
// the sources of the datagram's hash (bytes 2 to 17) first, bit 1 writes the
// download's hash there, bit 2 moves the clock past the answer window (as
// does a run without bit 0, for the requests of earlier inputs); the
// rest is the datagram, whole. Sources are read only within the datagram,
// taken only when asked within the window, and the download holds at most
// 1,000 of them, none with an address no host can have.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/download/DLS_Downloading.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/download/FileSource.h"
#include "client/files/FileMeta.h"
#include "client/pool/DLPool.h"
#include "client/settings/Preferences.h"
#include "client/users/UserMeta.h"
#include "framework/IPPort.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"

namespace {

MD4Hash downloadHash() {
    MD4Hash hash;
    for (int i = 0; i < 16; i++)
        hash.bytes[i] = static_cast<unsigned char>(0xA0 + i);
    return hash;
}

// One download in its downloading state, in a temp directory of the
// target's own; its source connects are all refused (no connection may be
// made).
Download* setUpDownload() {
    static Download* download = [] {
        char pattern[] = "/tmp/exserver_sources_fuzz.XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (dir == nullptr)
            std::abort();
        static std::string temp = std::string(dir) + "/temp";
        static std::string incoming = std::string(dir) + "/incoming";
        mkdir(temp.c_str(), 0777);
        mkdir(incoming.c_str(), 0777);
        preferences.setTempDir(temp.c_str());
        preferences.setIncomingDir(incoming.c_str());
        preferences.maxCon = 0;
        DownloadState::postMessage = [](MessageCode, void*) {};
        FileMeta record;
        record.setName("fuzz.bin");
        int size = 3000;
        record.setSpecialTag(ST_SIZE, &size);
        record.hash = downloadHash();
        dlPool.download(&record);
        Download* found = dlPool.find(record.hash);
        if (found == nullptr)
            std::abort();
        dlPool.mayConnect = true;
        found->tick(100);
        return found;
    }();
    return download;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static fuzzsupport::FuzzedLink* link = fuzzsupport::setUpLink();
    Download* download = setUpDownload();
    if (size < 1 || size - 1 > static_cast<size_t>(UDPConnection::kDatagramSize))
        return 0;
    const uint8_t steer = data[0];
    std::vector<uint8_t> datagram(data + 1, data + size);
    const MD4Hash wanted = downloadHash();
    if ((steer & 2) && datagram.size() >= 18)
        std::memcpy(datagram.data() + 2, wanted.bytes, 16);
    MD4Hash hash;
    std::memset(hash.bytes, 0, sizeof hash.bytes);
    if (datagram.size() > 2)
        std::memcpy(hash.bytes, datagram.data() + 2, std::min<size_t>(16, datagram.size() - 2));
    if (steer & 1) {
        link->sendGetSources(hash);
        link->takeSent();
    }
    // Without its own request the clock moves past the window of every
    // earlier one.
    ExServer::clockSkewMs = (steer & 5) != 1 ? ExServer::answerWindowMs + 1 : 0;
    LL* sources = download->sources();
    if (sources == nullptr)
        std::abort();
    const int before = sources->count();
    link->feed(datagram.data(), datagram.size());
    ExServer::clockSkewMs = 0;
    const int after = sources->count();
    if (after > DLS_Downloading::maxSources)
        std::abort();
    // Nothing asked within the window: nothing taken.
    if (after != before && (steer & 5) != 1)
        std::abort();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(sources, &cursor)) {
        const UserMeta* user = static_cast<FileSource*>(value)->getUser();
        if (user->port == 0 || user->clientId == 0 ||
            (UserMeta::isHighId(user->clientId) && !isDialableAddress(user->clientId, user->port)))
            std::abort();
    }
    // A full download starts over, so that later inputs still add.
    if (after >= DLS_Downloading::maxSources) {
        download->pause();
        download->resume();
        download->tick(100);
    }
    return 0;
}
