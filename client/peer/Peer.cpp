#include "client/peer/Peer.h"

#include <atomic>
#include <utility>

#include "client/chat/ChatCallList.h"
#include "client/app/ClientApp.h"
#include "client/peer/ClientList.h"
#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/users/FriendList.h"
#include "client/partial/PartialFile.h"
#include "client/settings/Preferences.h"
#include "client/upload/UploadPool.h"
#include "framework/MD4Hash.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "framework/containers/BoolArray.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"

namespace {

constexpr int kHashSize = 16;

// Reads a file hash; the stream raises its read error when the payload ends
// first.
void readHash(zq_file* payload, MD4Hash* hash) {
    payload->readAll(hash->bytes, kHashSize);
}

// Deletes a file list read from a peer together with its records.
void deleteList(FileList* list) {
    list->deleteAll();
    delete list;
}

// The download for hash with a reference held for the caller, or null.
class FoundDownload {
public:
    explicit FoundDownload(const MD4Hash& hash) : download(dlPool.find(hash)) {}
    ~FoundDownload() {
        if (download != nullptr)
            download->release();
    }
    FoundDownload(const FoundDownload&) = delete;
    FoundDownload& operator=(const FoundDownload&) = delete;
    Download* get() const { return download; }

private:
    Download* download;
};

// The shared record with that file hash, or null; the caller holds the
// list's lock and uses the record only while it holds it.
FileMeta* findShared(FileList& shared, const MD4Hash& hash) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(shared.getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        if (record->hash == hash)
            return record;
    }
    return nullptr;
}

// What a peer link's outgoing queue may hold not yet written: a peer that
// asks and never reads the answers is closed before it makes the client hold
// more. Room for a whole shared-file list or a data block of the largest
// frame, and far more packets than any exchange has in flight.
constexpr int kPeerQueuePackets = 64;
constexpr int64_t kPeerQueueBytes = 20 << 20;

}  // namespace

std::atomic<int> Peer::live{0};

namespace {

// Connection serials: the first is 1, and a 32-bit counter outlasts any run.
std::atomic<uint32_t> lastSerial{0};

}  // namespace

Peer::Peer(uint32_t ip, int port)
    : Connection(ip, port), dialled(true), serial(++lastSerial), linkAddress(ip) {
    user.clientId = ip;
    user.port = uint16_t(port);
    setQueueCaps(kPeerQueuePackets, kPeerQueueBytes);
    live++;
}

Peer::Peer(std::unique_ptr<zq_socket> socket, SocketPool* pool)
    : Connection(std::move(socket), pool),
      hashTaken(true),
      idTaken(true),
      dialled(false),
      serial(++lastSerial) {
    zq_str address;
    getPeerAddress(address);
    linkAddress = address.get() != nullptr && address.get()[0] != 0 ? textToIp(address.get()) : 0;
    setQueueCaps(kPeerQueuePackets, kPeerQueueBytes);
    live++;
    // Silent links are closed by the idle time-out like listed ones.
    clientList.addAccepted(this);
}

Peer::~Peer() {
    // A connection that never reached the socket loop (a refused or failed
    // dial, one deleted at shutdown) is taken down here.
    takeDown();
    // The record's tags go under its lock, after every reader that took it.
    zq_lock guard(&userLock);
    user.clear();
}

void Peer::takeDown() {
    if (gone.exchange(true))
        return;
    clientList.remove(this);
    live--;
    // Nobody heard of a connection on which nothing ever arrived; a call
    // opened on it is closed all the same, so it never stays "connected".
    if (received) {
        uploadPool.peerGone(this);
        dlPool.peerClosed(this);
        friendList.peerDisconnected(this);
    }
    chatCallList.peerGone(this);
}

void Peer::destroy() {
    takeDown();
    if (socket != nullptr) {
        if (pool != nullptr && pool->getSocketSet() != nullptr)
            socket->remove_from_set(pool->getSocketSet());
        socket->close();
        socket.reset();
    }
    // Queued frames go now: an upload's frames hold the upload, which holds
    // this connection.
    while (Packet* packet = static_cast<Packet*>(outgoing.removeAt(0)))
        delete packet;
    // So does a frame half received: its buffer counts against what all
    // links may hold, however long a reference keeps the connection.
    {
        zq_lock guard(&mutex);
        incoming.reset();
    }
    release();
}

void Peer::release() {
    if (refs.fetch_sub(1) == 1)
        delete this;
}

int Peer::partCount(uint32_t size) {
    return int(size / uint32_t(MD4Hash::partSize)) + 1;
}

uint32_t Peer::downloadSize(Download* download) {
    return download != nullptr ? download->getSize() : 0;
}

// ---- receiving -------------------------------------------------------------

bool Peer::processMessage(int opcode, zq_file* payload) {
    // Until the other client has said who it is, only its hello (or, on a
    // dialled link, its hello answer) counts as activity: a link that keeps
    // asking without ever saying hello is closed by the idle time-out all
    // the same.
    if (hasIdentified() || opcode == opHello || (opcode == opHelloAnswer && dialled))
        resetIdleTime();
    received = true;
    switch (opcode) {
        case opHello:
            return gotHello(payload);
        case opHelloAnswer:
            return gotHelloAnswer(payload);
        case opIdChange:
            gotIdChange(payload);
            return true;
        case opPartData:
            gotPartData(payload);
            return true;
        case opPartRequest:
            uploadPool.requestParts(payload, this);
            return true;
        case opEndOfDownload: {
            MD4Hash hash;
            readHash(payload, &hash);
            uploadPool.stopUpload(hash, this);
            return true;
        }
        case opAskHashSet: {
            MD4Hash hash;
            readHash(payload, &hash);
            sendHashSet(hash);
            return true;
        }
        case opHashSet:
            gotHashSet(payload);
            return true;
        case opAskFileStatus: {
            MD4Hash hash;
            readHash(payload, &hash);
            sendFileStatus(hash);
            return true;
        }
        case opFileStatus:
            gotFileStatus(payload);
            return true;
        case opAskSharedFiles:
            sendSharedFiles();
            return true;
        case opSharedFiles:
            return gotSharedFiles(payload);
        case opChat:
            gotChat(payload);
            return true;
        case opChatRefused: {
            // A link speaks only for what it holds of its user.
            if (holdsIdentity()) {
                UserMeta claim;
                copyClaim(&claim);
                chatCallList.refused(&claim);
            }
            return true;
        }
        case opNoFile:
            gotNoFile(payload);
            return true;
        case opAskFileName:
            gotFileNameRequest(payload);
            return true;
        case opFileName:
            gotFileName(payload);
            return true;
        case opAskSlot:
            uploadPool.requestSlot(this);
            return true;
        case opSlotGranted:
            dlPool.offerPeer(this);
            return true;
        case opCancelTransfer:
            uploadPool.cancel(this);
            return true;
        case opUploadStopped:
            dlPool.slotEnded(this);
            return true;
        case opOutOfDate:
            globalUI->println("Either your client or one you are connected to is out of date.");
            return true;
        default:
            return Connection::processMessage(opcode, payload);
    }
}

bool Peer::readRecord(zq_file* payload, UserMeta* incoming) {
    if (!incoming->fromNetwork(payload))
        return false;
    incoming->serverIp = payload->read_32();
    incoming->serverPort = uint16_t(payload->read_16());
    return true;
}

bool Peer::readIdentity(zq_file* payload) {
    // Everything is read before anything is taken over, so a cut message
    // leaves the record as it was.
    UserMeta incoming;
    if (!readRecord(payload, &incoming))
        return false;
    {
        zq_lock guard(&userLock);
        user.copy(&incoming);
        // The server fields travel after the record, which copy takes as a
        // whole; the ID goes through setId below.
        user.serverIp = incoming.serverIp;
        user.serverPort = incoming.serverPort;
    }
    setId(incoming.clientId);
    return true;
}

bool Peer::gotHello(zq_file* payload) {
    if (payload->read_8() != helloHashLength)
        return false;
    if (!readIdentity(payload))
        return false;
    identified = true;
    claimIdentity();
    sendHelloAnswer();
    clientList.add(this);
    if (holdsIdentity()) {
        dlPool.peerConnected(this);
        friendList.peerConnected(this);
    }
    uploadPool.gotCall(this);
    return true;
}

bool Peer::gotHelloAnswer(zq_file* payload) {
    // Only a link this client dialled sent a hello: an answer on an accepted
    // one was not asked for. It is read (a malformed one still closes the
    // link) and dropped, and the link has said nothing of who it is.
    if (!dialled) {
        UserMeta unasked;
        if (!readRecord(payload, &unasked))
            return false;
        globalUI->debug("Hello answer from %s dropped: no hello was sent on that connection\n",
                        name());
        return true;
    }
    if (!readIdentity(payload))
        return false;
    identified = true;
    claimIdentity();
    if (holdsIdentity()) {
        dlPool.peerConnected(this);
        friendList.peerConnected(this);
        chatCallList.peerConnected(this);
    }
    uploadPool.gotCall(this);
    return true;
}

void Peer::gotIdChange(zq_file* payload) {
    const uint32_t id = payload->read_32();
    const uint32_t serverIp = payload->read_32();
    {
        zq_lock guard(&userLock);
        user.serverIp = serverIp;
    }
    setId(id);
    claimIdentity();
    if (!holdsIdentity())
        return;
    dlPool.peerConnected(this);
    friendList.peerConnected(this);
    chatCallList.peerConnected(this);
}

void Peer::gotPartData(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    FoundDownload download(hash);
    if (download.get() == nullptr) {
        globalUI->debug(
            "Part data of a file not downloaded from %s dropped: not asked of that "
            "connection\n",
            name());
        return;
    }
    download.get()->dataWritten(payload, this);
}

void Peer::gotFileStatus(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    BoolArray map;
    map.fromFile(payload);
    FoundDownload download(hash);
    if (download.get() == nullptr)
        return;
    const int parts = partCount(downloadSize(download.get()));
    if (map.size() == 0) {
        // No bits stand for the whole file.
        map.setSize(parts);
        for (int i = 0; i < parts; i++)
            map.set(i, true);
    } else if (map.size() != parts) {
        globalUI->debug("Part map of %d bits for a file of %d parts from %s dropped\n", map.size(),
                        parts, name());
        return;
    }
    download.get()->gotFileStatus(this, &map);
}

void Peer::gotHashSet(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    FoundDownload download(hash);
    if (download.get() == nullptr)
        return;
    // The count must agree with what the frame holds; the partial file checks
    // it against its parts.
    const int start = payload->tell();
    const int count = payload->read_16();
    if (payload->size() - payload->tell() != count * kHashSize) {
        globalUI->debug("Part hashes of %s with %d hashes in %d bytes dropped\n", name(), count,
                        payload->size() - payload->tell());
        return;
    }
    payload->seek(unsigned(start));
    download.get()->gotPartHashes(payload);
}

bool Peer::gotSharedFiles(zq_file* payload) {
    FileList* list = new FileList();
    if (!list->fromNetwork(payload)) {
        deleteList(list);
        return false;
    }
    friendList.gotFileList(this, list);
    return true;
}

void Peer::gotChat(zq_file* payload) {
    zq_str text(payload);
    // A link that has not said who it is has nobody to chat with, and one
    // that holds none of what it claims would speak in another user's call:
    // its chat is dropped unanswered. Of the rest only what the link holds
    // finds the call.
    if (!hasIdentified() || !holdsIdentity())
        return;
    UserMeta claim;
    copyClaim(&claim);
    if (!chatCallList.gotMessage(&claim, text.get()))
        sendOpcode(opChatRefused);
}

void Peer::gotNoFile(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    FoundDownload download(hash);
    if (download.get() != nullptr)
        download.get()->fileNotFound(this);
}

void Peer::gotFileNameRequest(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    zq_str fileName;
    {
        FileList& shared = clientApp.sharedFiles;
        shared.lock();
        FileMeta* record = findShared(shared, hash);
        // A request for a file that is not shared gets no answer.
        if (record == nullptr) {
            shared.unlock();
            return;
        }
        fileName = record->getName() ? record->getName() : "";
        shared.unlock();
    }
    const int length = fileName.length();
    Packet* packet = new Packet(1 + kHashSize + 2 + length);
    zq_file& out = packet->getPayload();
    out.write_8(opFileName);
    out.write(hash.bytes, kHashSize);
    zq_write_string(fileName.get(), &out);
    send(packet);
}

void Peer::gotFileName(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    FoundDownload download(hash);
    if (download.get() == nullptr)
        return;
    zq_str fileName(payload);
    download.get()->gotFileName(fileName.get(), this);
}

// ---- identity --------------------------------------------------------------

void Peer::copyUser(UserMeta* out) {
    if (out == nullptr)
        return;
    zq_lock guard(&userLock);
    out->copy(&user);
    out->queueTime = user.queueTime;
    out->friendState = user.friendState;
}

zq_str Peer::getName() {
    zq_lock guard(&userLock);
    return zq_str(user.getName());
}

zq_str Peer::copyName() {
    zq_lock guard(&userLock);
    const char* userName = user.getName();
    return zq_str(userName != nullptr ? userName : addressText.get());
}

const char* Peer::name() {
    zq_lock guard(&userLock);
    const char* userName = user.getName();
    return userName != nullptr ? userName : addressText.get();
}

void Peer::claimIdentity() {
    // An accepted link that has not said hello holds nothing.
    if (!dialled && !hasIdentified()) {
        hashTaken = true;
        idTaken = true;
        return;
    }
    // Only the fields that name the user: the tags are not needed.
    UserMeta claim;
    {
        zq_lock guard(&userLock);
        claim.hash = user.hash;
        claim.clientId = user.clientId;
        claim.serverIp = user.serverIp;
    }
    bool hashHeld = false;
    bool idHeld = false;
    clientList.heldByAnother(this, claim, &hashHeld, &idHeld);
    // Identities change on the socket-loop thread only, so no other link
    // claims between the check and the flags.
    hashTaken = hashHeld || !claim.hasHash();
    idTaken = idHeld;
}

void Peer::copyClaim(UserMeta* out) {
    if (out == nullptr)
        return;
    zq_lock guard(&userLock);
    out->copy(&user);
    if (hashTaken)
        out->hash = MD4Hash();
    if (idTaken)
        out->clientId = 0;
}

void Peer::copyClaimOnto(UserMeta* record) {
    if (record == nullptr)
        return;
    UserMeta claim;
    copyClaim(&claim);
    if (!claim.hasHash())
        claim.hash = record->hash;
    if (claim.clientId == 0) {
        claim.clientId = record->clientId;
        claim.serverIp = record->serverIp;
        claim.port = record->port;
        claim.serverPort = record->serverPort;
    }
    record->copy(&claim);
}

bool Peer::isUser(const UserMeta* other) {
    if (other == nullptr)
        return false;
    // Only the fields the same-user rule reads, of what the link holds.
    UserMeta claim;
    {
        zq_lock guard(&userLock);
        if (!idTaken) {
            claim.clientId = user.clientId;
            claim.serverIp = user.serverIp;
        }
        if (!hashTaken)
            claim.hash = user.hash;
    }
    return claim.sameUser(other);
}

void Peer::setId(uint32_t id) {
    if (id == 0)
        id = linkAddress;
    zq_lock guard(&userLock);
    user.clientId = id;
    ip = id;
    ipToText(id, addressText);
}

// ---- sending ---------------------------------------------------------------

void Peer::sendOpcode(int opcode) {
    Packet* packet = new Packet(1);
    packet->getPayload().write_8(opcode);
    send(packet);
}

void Peer::sendHash(int opcode, const MD4Hash& hash) {
    Packet* packet = new Packet(1 + kHashSize);
    packet->getPayload().write_8(opcode);
    packet->getPayload().write(hash.bytes, kHashSize);
    send(packet);
}

void Peer::sendIdentity(int opcode) {
    const bool hello = opcode == opHello;
    Packet* packet = new Packet((hello ? 8 : 7) + preferences.userMetaSize());
    zq_file& out = packet->getPayload();
    out.write_8(opcode);
    if (hello)
        out.write_8(helloHashLength);
    preferences.writeUserMeta(&out);
    out.write_32(preferences.getServerIP());
    out.write_16(preferences.getServerPort());
    // The name may change between sizing and writing: the frame is what was
    // written.
    packet->setLength();
    send(packet);
}

void Peer::connected() {
    sendIdentity(opHello);
    clientList.add(this);
}

void Peer::connectFailed() {
    const uint32_t id = getIp();
    const int dialledPort = getPort();
    dlPool.connectFailed(id, dialledPort);
    uploadPool.connectFailed(id, dialledPort);
    release();
}

Connection* Peer::newConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) {
    return new Peer(std::move(socket), pool);
}

void Peer::sendHelloAnswer() {
    sendIdentity(opHelloAnswer);
}

void Peer::sendIdChange() {
    Packet* packet = new Packet(9);
    zq_file& out = packet->getPayload();
    out.write_8(opIdChange);
    out.write_32(preferences.getClientID());
    out.write_32(preferences.getServerIP());
    send(packet);
}

bool Peer::askFileStatus(Download* download) {
    // A file of one part is either had whole or not at all.
    if (download == nullptr || downloadSize(download) <= uint32_t(MD4Hash::partSize))
        return false;
    sendHash(opAskFileStatus, download->getHash());
    return true;
}

void Peer::askHashSet(const MD4Hash& hash) {
    sendHash(opAskHashSet, hash);
}

void Peer::sendHashSet(const MD4Hash& hash) {
    FileList& shared = clientApp.sharedFiles;
    shared.lock();
    FileMeta* record = findShared(shared, hash);
    if (record == nullptr) {
        shared.unlock();
        sendNoFile(hash);
        return;
    }
    Packet* packet = new Packet(1 + kHashSize + record->partHashesSize());
    zq_file& out = packet->getPayload();
    out.write_8(opHashSet);
    out.write(hash.bytes, kHashSize);
    const bool written = record->writePartHashes(&out);
    shared.unlock();
    if (!written) {
        delete packet;
        return;
    }
    send(packet);
}

void Peer::sendFileStatus(const MD4Hash& hash) {
    FileList& shared = clientApp.sharedFiles;
    shared.lock();
    FileMeta* record = findShared(shared, hash);
    const bool found = record != nullptr;
    // A record without a local path stands for a partial file.
    const bool partial = found && (record->getPath() == nullptr || record->getPath()[0] == 0);
    shared.unlock();
    if (!found) {
        sendNoFile(hash);
        return;
    }
    // An empty map stands for the whole file.
    BoolArray map;
    if (partial) {
        FoundDownload download(hash);
        PartialFile* file = download.get() ? download.get()->getPartialFile() : nullptr;
        if (file != nullptr) {
            map.setSize(file->getNumParts());
            for (int i = 0; i < file->getNumParts(); i++)
                map.set(i, file->isVerified(i));
        }
    }
    Packet* packet = new Packet(1 + kHashSize + map.diskSize());
    zq_file& out = packet->getPayload();
    out.write_8(opFileStatus);
    out.write(hash.bytes, kHashSize);
    if (!map.toFile(&out)) {
        delete packet;
        return;
    }
    send(packet);
}

void Peer::askUploadSlot() {
    sendOpcode(opAskSlot);
}

void Peer::sendSlotGranted() {
    sendOpcode(opSlotGranted);
}

void Peer::cancelTransfer() {
    sendOpcode(opCancelTransfer);
}

void Peer::sendUploadStopped() {
    sendOpcode(opUploadStopped);
}

void Peer::requestParts(Download* download, uint32_t start1, uint32_t start2, uint32_t start3,
                        uint32_t end1, uint32_t end2, uint32_t end3) {
    if (download == nullptr)
        return;
    Packet* packet = new Packet(1 + kHashSize + 24);
    zq_file& out = packet->getPayload();
    out.write_8(opPartRequest);
    const MD4Hash hash = download->getHash();
    out.write(hash.bytes, kHashSize);
    out.write_32(start1);
    out.write_32(start2);
    out.write_32(start3);
    out.write_32(end1);
    out.write_32(end2);
    out.write_32(end3);
    send(packet);
}

void Peer::sendEndOfDownload(const MD4Hash& hash) {
    sendHash(opEndOfDownload, hash);
}

void Peer::sendNoFile(const MD4Hash& hash) {
    sendHash(opNoFile, hash);
}

void Peer::askFileName(const MD4Hash& hash) {
    sendHash(opAskFileName, hash);
}

void Peer::askSharedFiles() {
    sendOpcode(opAskSharedFiles);
}

void Peer::sendSharedFiles() {
    FileList& shared = clientApp.sharedFiles;
    // The size walk needs the lock; the writer takes it again itself.
    shared.lock();
    const int listSize = shared.size();
    shared.unlock();
    Packet* packet = new Packet(1 + listSize);
    zq_file& out = packet->getPayload();
    out.write_8(opSharedFiles);
    shared.toNetwork(&out);
    // The list may change between sizing and writing (the writer holds its
    // lock only while it writes): the frame is what was written.
    packet->setLength();
    send(packet);
}

void Peer::sendChat(const char* text) {
    zq_str copy(text ? text : "");
    Packet* packet = new Packet(3 + copy.length());
    zq_file& out = packet->getPayload();
    out.write_8(opChat);
    zq_write_string(copy.get(), &out);
    resetIdleTime();
    send(packet);
}
