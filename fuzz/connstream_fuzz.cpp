// One connection's byte stream through the real framing into its handlers:
// the connection is stepped as the socket loop steps it, over a socket that
// hands out the fuzzed stream in the pieces the input chooses, until the
// stream ends (the far side closed) and the connection is removed.
//
// Input: byte 0 picks the link (bits 0-1: 0 a peer that was dialled, 1 a
// peer that called in, 2 the index server, 3 the remote controller) and the
// receive budget of each step (bits 2-3: unlimited, 1, 7 or 100 bytes).
// Byte 1 (low four bits) gives how many piece sizes follow; the stream is
// cut into pieces of those sizes, in turn (0: the read would block this
// step); no sizes: each read gets all it asks for. The rest is the stream:
// any number of frames, split anywhere.
//
// Whatever arrives, each step must read within what came, the connection
// must end when the stream does, and nothing may be left behind. Messages
// that would dial out or start threads (a server's callback request, a
// peer's slot and part requests, which the upload target covers, the
// controller's push switches and server additions) are taken out at the
// handler, after the framing has read them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/app/ClientApp.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/remote/GUIController.h"
#include "client/remote/TcpipUI.h"
#include "client/server/MainServer.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "framework/IPPort.h"
#include "framework/NetworkGlobals.h"
#include "framework/Search.h"
#include "framework/SocketPool.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PeerFuzzSupport.h"
#include "fuzz/ServerFuzzSupport.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_socket.h"

namespace {

// Reads follow the input; writes are taken whole and dropped.
class StreamSocket : public zq_socket {
public:
    StreamSocket(const uint8_t* data, size_t size, const uint8_t* pieces, size_t pieceCount)
        : data(data), size(size), pieces(pieces), pieceCount(pieceCount) {}

    int read(void* buffer, unsigned length) override {
        if (at == size)
            return -1;  // the far side has closed
        size_t n = size - at;
        if (pieceCount > 0) {
            const size_t piece = pieces[nextPiece++ % pieceCount];
            if (piece == 0)
                return 0;
            n = piece < n ? piece : n;
        }
        n = n < length ? n : length;
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<int>(n);
    }
    int write(const void*, unsigned length) override { return static_cast<int>(length); }

    bool accept(std::unique_ptr<zq_socket>&) override { return false; }
    int read_from(void*, unsigned, std::unique_ptr<zq_address>*) override { return -1; }
    int write_to(const void*, unsigned, const zq_address&) override { return -1; }
    int wait(int, int, zq_progress*) override { return 0; }
    void add_to_set(zq_socket_set*, int) override {}
    void remove_from_set(zq_socket_set*) override {}
    int check_in_set(zq_socket_set*, int) override { return 0; }
    bool close() override { return true; }
    void set_blocking(bool) override {}
    std::unique_ptr<zq_address> get_local_address() override { return nullptr; }
    std::unique_ptr<zq_address> get_remote_address() override { return nullptr; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    const uint8_t* pieces;
    size_t pieceCount;
    size_t nextPiece = 0;
};

// No connect, name or listener: nothing a handler does reaches a network.
class NoNetwork : public zq_protocol {
public:
    const char* name() const override { return "none"; }
    std::unique_ptr<zq_socket_set> create_socket_set() override { return nullptr; }
    std::unique_ptr<zq_address> name_to_address(const zq_str&, int, int) override {
        return nullptr;
    }
    std::unique_ptr<zq_socket> connect(const zq_address&, int, bool) override { return nullptr; }
    void get_host_info(zq_host_info&) override {}
    std::unique_ptr<zq_socket> listen(int, int, int, const zq_address*) override { return nullptr; }
};

// Quiet core events that free the search results they are handed.
class QuietEvents : public fuzzsupport::OwningEvents {
public:
    void println(const char*, ...) override {}
    void print(const char*, ...) override {}
    void debug(const char*, ...) override {}
    void printFlush(const char*, ...) override {}
};

class StreamPeer : public Peer {
public:
    StreamPeer() : Peer(0x0100007F, 4662) {}
    StreamPeer(std::unique_ptr<zq_socket> socket, SocketPool* pool)
        : Peer(std::move(socket), pool) {}
    void ready(int flags) { readyFlags = flags; }
    bool processMessage(int opcode, zq_file* payload) override {
        if (opcode == opPartRequest || opcode == opAskSlot || opcode == opCancelTransfer)
            return true;
        return Peer::processMessage(opcode, payload);
    }
};

class StreamServer : public MainServer {
public:
    explicit StreamServer(const ServerMeta* record) : MainServer(record) { setRefused(); }
    void ready(int flags) { readyFlags = flags; }
    bool processMessage(int opcode, zq_file* payload) override {
        if (opcode == opCallbackRequest)
            return true;
        return MainServer::processMessage(opcode, payload);
    }
};

// Its work-queue messages are freed at once.
class StreamController : public GUIController {
public:
    StreamController(std::unique_ptr<zq_socket> socket, SocketPool* pool, TcpipUI* owner)
        : GUIController(std::move(socket), pool, owner) {}
    void ready(int flags) { readyFlags = flags; }
    bool processMessage(int opcode, zq_file* payload) override {
        if (opcode == opDownloadsPushOn || opcode == opUploadsPushOn || opcode == opAddServer)
            return true;
        return GUIController::processMessage(opcode, payload);
    }

protected:
    void post(MessageCode code, void* data) override {
        if (code == msgConnect)
            delete static_cast<IPPort*>(data);
        else if (code == msgSearch || code == msgSearchAlternate || code == msgExtendSearch ||
                 code == msgExtendSearchAlternate)
            static_cast<Search*>(data)->release();
        else if (code == msgDownload)
            delete static_cast<FileMeta*>(data);
    }
};

QuietEvents* setUpStreamOnce() {
    static QuietEvents events;
    static const bool ready = [] {
        globalProtocol = new NoNetwork();
        globalUI = &events;
        globalCoreUI = &events;
        preferences.setAdminLogin("ulvo", "secret");
        fuzzsupport::setUpPeerSide();
        return true;
    }();
    (void)ready;
    return &events;
}

// Steps c as the socket loop does until the pool has removed it. Every step
// reads at least one byte, a would-block piece or the end, so the loop ends.
template <class Link>
void run(Link* c, SocketPool& pool) {
    pool.add(c);
    pool.applyPending();
    while (pool.getCount() != 0) {
        c->ready(ZQ_SOCK_READABLE | ZQ_SOCK_WRITABLE);
        c->doTask(&pool);
        pool.applyPending();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    QuietEvents* events = setUpStreamOnce();
    globalUI = events;
    globalCoreUI = events;
    if (size < 2)
        return 0;
    const int link = data[0] & 3;
    static const int budgets[] = {kUnlimitedBudget, 1, 7, 100};
    receiveBudget = budgets[(data[0] >> 2) & 3];
    sendBudget = kUnlimitedBudget;
    size_t pieceCount = data[1] & 15;
    if (pieceCount > size - 2)
        pieceCount = size - 2;
    const uint8_t* pieces = data + 2;
    bool anyPiece = false;
    for (size_t i = 0; i < pieceCount; i++)
        anyPiece = anyPiece || pieces[i] != 0;
    const uint8_t* stream = data + 2 + pieceCount;
    const size_t streamSize = size - 2 - pieceCount;
    auto socket =
        std::make_unique<StreamSocket>(stream, streamSize, pieces, anyPiece ? pieceCount : 0);

    SocketPool pool;
    if (link == 0) {
        StreamPeer* peer = new StreamPeer();
        peer->setSocket(std::move(socket), &pool);
        run(peer, pool);
    } else if (link == 1) {
        run(new StreamPeer(std::move(socket), &pool), pool);
    } else if (link == 2) {
        ServerMeta record;
        record.ip = 0x0100007F;
        record.port = 4661;
        StreamServer* server = new StreamServer(&record);
        server->setSocket(std::move(socket), &pool);
        run(server, pool);
        // What the handlers queued or added goes, so that inputs stay apart.
        while (messageQ.process()) {
        }
        serverManager.getServers()->deleteAll();
    } else {
        // The owner's listener cannot open: there is no network.
        static SocketPool idle;
        static TcpipUI owner(events, &idle, 4663);
        run(new StreamController(std::move(socket), &pool, &owner), pool);
    }
    if (clientList.count() != 0)
        __builtin_trap();
    receiveBudget = kUnlimitedBudget;
    return 0;
}
