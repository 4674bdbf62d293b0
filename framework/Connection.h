// A TCP link of the client (to the index server, to another client, to the
// remote controller): a task around one socket, with one incoming packet
// being assembled and a locked queue of outgoing packets. The socket loop asks
// each connection in turn whether it needs service (poll) and then runs its
// step (doTask), which writes at most one chunk of the head outgoing packet
// and reads at most one chunk of the incoming one. A complete incoming packet
// is handed, by its opcode, to the subclass.
//
// A connection that is in a pool is never deleted directly: it asks the pool
// to remove it and the pool destroys it at the end of its cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/Packet.h"
#include "framework/Task.h"
#include "framework/containers/LLsafe.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_lock.h"

class SocketPool;
class zq_file;

class Connection : public Task {
public:
    // An outgoing connection to ip (address bytes in memory order) and port;
    // no socket or pool until it has been dialled. The address text is the
    // IPv4 text form of ip.
    Connection(uint32_t ip, int port);
    // A connection over an accepted socket, in pool; IPv4 and port 0, empty
    // address text.
    Connection(std::unique_ptr<zq_socket> socket, SocketPool* pool);

    // The step: writes a chunk of the head outgoing packet, then reads a
    // chunk of the incoming one and dispatches it when complete. A failure,
    // the end of the stream, a malformed frame, a handler answering false and
    // a base library error all end in the connection's removal.
    void doTask(SocketPool* pool) override;
    // One complete message after the first. payload stands just after the
    // opcode. False closes the connection. The default reports the opcode
    // (verbose only) and keeps the connection.
    virtual bool processMessage(int opcode, zq_file* payload);
    // Every complete message until the first has been seen. The default marks
    // the first message seen and answers processMessage; an override may mark
    // it only once the message was acceptable.
    virtual bool processFirstMessage(int opcode, zq_file* payload);
    // A new connection over an accepted socket; null here.
    virtual Connection* newConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool);
    // Closes and deletes the socket and every packet still queued.
    ~Connection() override;
    // Takes the socket out of the pool's set, then deletes the connection. The
    // pool calls it for removed connections.
    virtual void destroy();
    // Whether a listening door may accept a new connection; false here.
    virtual bool canAccept() { return false; }
    // A predicate of the connection interface that a connection class may
    // override to refuse; every class here keeps the answer true, and
    // nothing asks it yet.
    virtual bool trueHook() { return true; }
    // Called once an outgoing connect has succeeded, before the connection
    // joins its pool; subclasses send their first message here.
    virtual void connected() {}
    // Called when an outgoing connect did not succeed: deletes the connection.
    // Subclasses retry or report instead.
    virtual void connectFailed();
    // On the pool thread: whether the connection needs its step now.
    // Selecting it marks it busy until its step ends with it kept.
    virtual bool poll();
    // Registers the socket in the pool's set for readable, writable and error.
    virtual void addToSet();
    // The address text.
    virtual const char* name();

    // Stores the dialled socket and the pool that will service it.
    void setSocket(std::unique_ptr<zq_socket> socket, SocketPool* pool);
    // Queues packet behind the others; the connection owns it from then on.
    // Any thread. On a connection with queue caps, a packet that would make
    // the queue pass either cap is deleted and the connection closed: a
    // reader that never reads cannot make the client hold unbounded data.
    void send(Packet* packet);
    // Caps the packets and the bytes not yet written that the outgoing queue
    // may hold; 0 for either means no cap (the default).
    void setQueueCaps(int packets, int64_t bytes) {
        queueCapPackets = packets;
        queueCapBytes = bytes;
    }
    // Asks for removal at the pool's next cycle; no further message is
    // dispatched. Any thread.
    void close() { closing = true; }

    const char* getAddressText() const { return addressText.get(); }
    // The IPv4 text form of the connected peer's address into out (left as it
    // was when there is no socket or no peer); returns out's text.
    const char* getPeerAddress(zq_str& out);

    uint32_t getIp() const { return ip; }
    int getPort() const { return port; }
    bool hasSocket() const { return socket != nullptr; }
    bool isBusy() const { return busy; }
    bool isClosing() const { return closing; }
    // What the steps have moved so far; the socket loop charges differences.
    int64_t getBytesSent() const { return bytesSent; }
    int64_t getBytesReceived() const { return bytesReceived; }

protected:
    // Hands the complete incoming packet to the handler that is due; its
    // answer.
    bool dispatch() ZQ_REQUIRES(mutex);
    // Writes a chunk of the head outgoing packet; false when the write
    // failed and the connection must go. wrote: whether there was a head.
    bool writeHead(bool& wrote) ZQ_REQUIRES(mutex);

    // Held for the whole of each step; taken before the outgoing queue's and
    // the pool's pending-removals mutex. The message handlers run under it, so
    // every lock they take comes after it (see client/remote/TcpipUI.h).
    zq_mutex mutex;
    // Set by processFirstMessage; until then every complete packet goes to it
    // and frames are held to the first-message size.
    bool firstMessageSeen = false;
    // Set by close(), from any thread.
    std::atomic<bool> closing{false};
    // Readiness found by the last poll (1 readable, 2 writable, 4 error).
    int readyFlags = 0;
    // Null until connected.
    std::unique_ptr<zq_socket> socket;
    SocketPool* pool = nullptr;
    // The frame being received.
    Packet incoming ZQ_GUARDED_BY(mutex);
    // Owned packets, the head sent first. Any thread appends.
    LLsafe outgoing;
    // The bytes of the queued packets not yet written.
    std::atomic<int64_t> queuedBytes{0};
    // Set before the connection joins its pool; 0 is no cap.
    int queueCapPackets = 0;
    int64_t queueCapBytes = 0;
    // True from the poll that selects the connection until its step ends with
    // the connection kept. Written by the step's thread, read by the pool's.
    std::atomic<bool> busy{false};
    // For an outgoing connection the address (or client ID) it was made for;
    // 0 for an accepted one until a subclass fills it. A peer fills it from
    // its hello on the socket loop's thread while other threads send.
    std::atomic<uint32_t> ip{0};
    int port = 0;
    // The IPv4 text form of ip for an outgoing connection, empty otherwise.
    zq_str addressText;
    // 64-bit: a busy link passes 2^31 bytes within an hour.
    std::atomic<int64_t> bytesSent{0};
    std::atomic<int64_t> bytesReceived{0};
};
