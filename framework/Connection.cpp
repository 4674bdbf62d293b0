#include "framework/Connection.h"

#include <cassert>
#include <utility>

#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_address.h"
#include "zqmin/zq_error.h"

namespace {
constexpr int kAllFlags = ZQ_SOCK_READABLE | ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR;
}  // namespace

Connection::Connection(uint32_t ip, int port) : ip(ip), port(port) {
    ipToText(ip, addressText);
}

Connection::Connection(std::unique_ptr<zq_socket> socket, SocketPool* pool)
    : socket(std::move(socket)), pool(pool) {}

Connection::~Connection() {
    busy = true;
    if (socket != nullptr) {
        socket->close();
        socket.reset();
    }
    while (Packet* packet = static_cast<Packet*>(outgoing.removeAt(0))) {
        delete packet;
    }
}

void Connection::doTask(SocketPool*) {
    if (closing) {
        pool->remove(this);
        return;
    }
    // Removal is asked for after the mutex has been let go: from then on the
    // pool thread may destroy the connection at any moment.
    bool keep = true;
    try {
        zq_lock lock(&mutex);
        bool wrote = false;
        if (readyFlags & ZQ_SOCK_WRITABLE) {
            keep = writeHead(wrote);
        }
        if (keep && (readyFlags & ZQ_SOCK_READABLE)) {
            int received = 0;
            const int result =
                firstMessageSeen
                    ? incoming.read(socket.get(), received, Packet::kMaxFrameSize,
                                    Packet::kWholeBufferSize)
                    : incoming.read(socket.get(), received, Packet::kMaxFirstFrameSize);
            bytesReceived += received;
            if (result == Packet::FAILED) {
                incoming.reset();
                keep = false;
            } else if (result == Packet::COMPLETE) {
                keep = dispatch();
                if (keep) {
                    // The frame's buffer goes as soon as it has been handled.
                    incoming.reset();
                }
            }
        }
        // An answer that the handler queued goes out in this step when
        // nothing was written before the read: a request would otherwise wait
        // a whole cycle for its first byte. Still one chunk per direction.
        if (keep && !wrote && (readyFlags & ZQ_SOCK_WRITABLE)) {
            keep = writeHead(wrote);
        }
        if (keep) {
            busy = false;
        }
    } catch (zq_err&) {
        globalUI->debug("Exception in Connection::doTask %d\n", static_cast<int32_t>(ip));
        keep = false;
    }
    if (!keep) {
        pool->remove(this);
    }
}

bool Connection::writeHead(bool& wrote) {
    Packet* head = static_cast<Packet*>(outgoing.first());
    if (head == nullptr) {
        return true;
    }
    wrote = true;
    int sent = 0;
    const int result = head->write(socket.get(), sent);
    bytesSent += sent;
    queuedBytes -= sent;
    if (result == Packet::FAILED) {
        outgoing.remove(head);
        delete head;
        return false;
    }
    if (result == Packet::COMPLETE) {
        outgoing.remove(head);
        head->sent();
        delete head;
    }
    return true;
}

bool Connection::dispatch() {
    zq_file* payload = &incoming.getPayload();
    const int opcode = payload->read_8();
    return firstMessageSeen ? processMessage(opcode, payload)
                            : processFirstMessage(opcode, payload);
}

bool Connection::processMessage(int opcode, zq_file*) {
    globalUI->debug("Unknown msg from Connection: %d\n", opcode);
    return true;
}

bool Connection::processFirstMessage(int opcode, zq_file* payload) {
    // Set before the handler runs, so the first message counts as seen even if processMessage
    // refuses it.
    firstMessageSeen = true;
    return processMessage(opcode, payload);
}

Connection* Connection::newConnection(std::unique_ptr<zq_socket>, SocketPool*) {
    return nullptr;
}

void Connection::destroy() {
    if (socket != nullptr && pool != nullptr && pool->getSocketSet() != nullptr) {
        // The socket must leave the set before the destructor closes it, because the destructor
        // itself does not touch the set.
        socket->remove_from_set(pool->getSocketSet());
    }
    delete this;
}

void Connection::connectFailed() {
    delete this;
}

bool Connection::poll() {
    if (busy) {
        return false;
    }
    // Selected without looking at the socket, so that even an idle link gets the step in which
    // doTask asks for its removal.
    if (closing) {
        busy = true;
        return true;
    }
    if (socket == nullptr || pool == nullptr || pool->getSocketSet() == nullptr) {
        return false;
    }
    readyFlags = socket->check_in_set(pool->getSocketSet(), kAllFlags);
    if (readyFlags & ZQ_SOCK_ERROR) {
        // Removal is requested right here, so the answer is false and no step runs; busy stops
        // later polls from asking again.
        busy = true;
        pool->remove(this);
        return false;
    }
    if (readyFlags & ZQ_SOCK_READABLE) {
        busy = true;
        return true;
    }
    // An idle socket is usually writable, so without the queue test a link with nothing to send
    // would be selected on almost every poll.
    if ((readyFlags & ZQ_SOCK_WRITABLE) && outgoing.first() != nullptr) {
        busy = true;
        return true;
    }
    return false;
}

void Connection::addToSet() {
    if (socket != nullptr && pool != nullptr && pool->getSocketSet() != nullptr) {
        socket->add_to_set(pool->getSocketSet(), kAllFlags);
    }
}

const char* Connection::name() {
    return addressText.get();
}

void Connection::setSocket(std::unique_ptr<zq_socket> newSocket, SocketPool* newPool) {
    socket = std::move(newSocket);
    pool = newPool;
}

void Connection::send(Packet* packet) {
    // A body shorter than its announced length would send bytes nobody wrote.
    assert(packet->isFilled());
    const int64_t size = static_cast<int64_t>(packet->getLength()) + Packet::kHeaderSize;
    outgoing.lock();
    const bool full = (queueCapPackets > 0 && outgoing.countUnlocked() + 1 > queueCapPackets) ||
                      (queueCapBytes > 0 && queuedBytes.load() + size > queueCapBytes);
    if (!full) {
        outgoing.addUnlocked(packet);
        queuedBytes += size;
    }
    outgoing.unlock();
    if (full) {
        zq_str text;
        globalUI->debug("Outgoing queue full, closing %s\n", ipToText(ip, text));
        delete packet;
        close();
    }
}

const char* Connection::getPeerAddress(zq_str& out) {
    if (socket != nullptr) {
        if (std::unique_ptr<zq_address> peer = socket->get_remote_address()) {
            addressToText(peer.get(), out);
        }
    }
    return out.get();
}
