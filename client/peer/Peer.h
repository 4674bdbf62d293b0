// Peer: one TCP connection to another client, in either direction, holding
// that user's record. It decodes every client-to-client message and hands its
// content to the part of the client that owns it (downloads, uploads, friends,
// chat), and offers one sending operation per message. The conversation
// itself is driven by the downloads' sources and by the upload pool.
//
// Messages (payload after the opcode byte, little-endian; hash = 16 bytes,
// string = u16 length and the bytes, user record = its network form):
//   0x01 hello          byte 16, user record, u32 server IPv4, u16 server port
//   0x4C hello answer   user record, u32 server IPv4, u16 server port
//   0x4D ID change      u32 client ID, u32 server IPv4
//   0x4F/0x50           file-status request (hash) / file status (hash, bit map)
//   0x51/0x52           part-hash request (hash) / part hashes (hash, u16 n, n hashes)
//   0x54 0x55 0x56 0x57 slot request, slot granted, slot release, upload stopped
//   0x47 part request   hash, u32 start x 3, u32 end x 3
//   0x46 part data      hash, u32 start, u32 end, the bytes
//   0x49 end of download (hash)   0x48 no such file (hash)
//   0x58/0x59           file-name request (hash) / file name (hash, string)
//   0x4A/0x4B           shared-files request / shared files (file list)
//   0x4E chat message (string)    0x53 chat refused
//   0x05 out of date (never sent; not read)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/users/UserMeta.h"
#include "framework/Connection.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_lock.h"

class BoolArray;
class Download;
class MD4Hash;
class Packet;
class zq_file;

class Peer : public Connection {
public:
    enum {
        opHello = 0x01,
        opOutOfDate = 0x05,
        opPartData = 0x46,
        opPartRequest = 0x47,
        opNoFile = 0x48,
        opEndOfDownload = 0x49,
        opAskSharedFiles = 0x4A,
        opSharedFiles = 0x4B,
        opHelloAnswer = 0x4C,
        opIdChange = 0x4D,
        opChat = 0x4E,
        opAskFileStatus = 0x4F,
        opFileStatus = 0x50,
        opAskHashSet = 0x51,
        opHashSet = 0x52,
        opChatRefused = 0x53,
        opAskSlot = 0x54,
        opSlotGranted = 0x55,
        opCancelTransfer = 0x56,
        opUploadStopped = 0x57,
        opAskFileName = 0x58,
        opFileName = 0x59,
    };
    // The hash length byte of every hello.
    static constexpr int helloHashLength = 16;
    // A listed connection silent for longer than this is closed.
    static constexpr int idleLimitMs = 120000;

    // An outgoing connection to a client at ip and port: the remote record
    // starts with that client ID and port.
    Peer(uint32_t ip, int port);
    // A connection over a socket accepted in pool; the remote record starts
    // empty and is filled by the hello.
    Peer(std::unique_ptr<zq_socket> socket, SocketPool* pool);
    // Frees the connection once the last reference is given back; one that
    // never reached the socket loop is taken down first.
    ~Peer() override;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // One message. False closes the connection (a bad hello, an unreadable
    // user record or file list); a payload shorter than its fields raises the
    // base library's error, which closes it too.
    bool processMessage(int opcode, zq_file* payload) override;
    // A new Peer over an accepted socket.
    Connection* newConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) override;
    // The outgoing connect succeeded: sends the hello and joins the open
    // connections.
    void connected() override;
    // The outgoing connect failed: tells the download pool and the upload
    // pool which client ID and port failed, then gives the connection up.
    void connectFailed() override;
    // The socket loop is done with the connection: it leaves the open
    // connections, the upload pool, the download pool, the friends and the
    // chat calls learn that it is gone (the first three only when a message
    // was ever received on it), its socket is closed and the loop gives back
    // its reference.
    void destroy() override;
    // The remote user's name, or the address text while it is unknown. The
    // text stays valid only until the next hello or ID change: socket-loop
    // thread only. Other threads take copyName.
    const char* name() override;

    // References (PeerRef): the creator's one passes to the socket loop,
    // which gives it back when it destroys the connection; every other
    // thread that keeps the connection past a list's lock holds its own.
    void addRef() { refs.fetch_add(1); }
    // The last reference frees the connection.
    void release();
    // Set when the socket loop has taken the connection down; a holder of a
    // reference then gives up on it.
    bool isGone() const { return gone.load(); }
    // Whether the other client has said who it is (hello or hello answer).
    bool hasIdentified() const { return identified.load(); }
    // A user's hash and client ID belong to the first live connection that
    // claims them: a dialled link holds the ID it was dialled at, an
    // accepted one what its hello says, but neither holds a hash or an ID
    // that another live connection held first. What a link does not hold
    // names nobody: isUser and copyClaim leave it out, so the link is never
    // taken for the user who holds it (a download source, a remote queue
    // place, a friend, a chat call). Whether the link holds its hash or its
    // ID, at least one of them.
    bool holdsIdentity() const { return !hashTaken.load() || !idTaken.load(); }
    // A number that names this connection for the life of the process; no
    // two connections share one.
    uint32_t getSerial() const { return serial; }
    // The IPv4 of the other end: the dialled address of an outgoing
    // connection, the socket's other end of an accepted one.
    uint32_t getLinkAddress() const { return linkAddress; }

    // The remote user's record. Written on the socket-loop thread by the
    // hellos and the ID change, under the record's lock: only that thread
    // reads it in place.
    UserMeta* getUser() { return &user; }
    // A copy of the remote record, taken under its lock, for readers on other
    // threads.
    void copyUser(UserMeta* out);
    // A copy of the remote user's name (its Name tag), taken under the
    // record's lock; a null text when unknown.
    zq_str getName();
    // A copy of the name, or of the address text while the name is unknown.
    zq_str copyName();
    // Whether the remote user and user are the same user (the remote
    // record's same-user rule), judged with what the link holds only.
    bool isUser(const UserMeta* other);
    // A copy of the remote record with what the link does not hold left
    // out: the hash all zero, the client ID 0.
    void copyClaim(UserMeta* out);
    // Lays copyClaim's record over record, but what the link does not hold
    // stays as record had it: its hash, or its client ID with its server and
    // ports.
    void copyClaimOnto(UserMeta* record);
    // Records the remote client ID; 0 stands for the address of the socket's
    // other end. It becomes the connection's address too.
    void setId(uint32_t id);

    // Milliseconds since the last message from the other client.
    int getIdleTime() const { return idleTime.load(); }
    void resetIdleTime() { idleTime = 1; }
    // Adds elapsed milliseconds; the new idle time.
    int addIdleTime(int elapsedMs) { return idleTime += elapsedMs; }
    // Whether any message has been received on this connection.
    bool hasReceived() const { return received.load(); }

    // Sending operations: each builds one frame and queues it. Any thread.
    void sendHelloAnswer();
    // The client's own client ID and its server's IPv4.
    void sendIdChange();
    // Only for a download of a file larger than one part; whether it sent.
    bool askFileStatus(Download* download);
    void askHashSet(const MD4Hash& hash);
    // The shared record's part hashes, or no such file.
    void sendHashSet(const MD4Hash& hash);
    // The verified parts of the shared file (an empty map for a complete
    // one), or no such file.
    void sendFileStatus(const MD4Hash& hash);
    void askUploadSlot();
    void sendSlotGranted();
    void cancelTransfer();
    void sendUploadStopped();
    // The download's hash and three ranges [start, end); unused ones 0, 0.
    void requestParts(Download* download, uint32_t start1, uint32_t start2, uint32_t start3,
                      uint32_t end1, uint32_t end2, uint32_t end3);
    void sendEndOfDownload(const MD4Hash& hash);
    void sendNoFile(const MD4Hash& hash);
    void askFileName(const MD4Hash& hash);
    void askSharedFiles();
    // Every file the client shares.
    void sendSharedFiles();
    // Also counts as activity for the idle time-out.
    void sendChat(const char* text);

    // The number of parts of a file of size bytes: size / 9,728,000 + 1.
    static int partCount(uint32_t size);

    // The connections made so far that are not yet taken down (every peer
    // link, open or being dialled): what counts against maxCon.
    static int liveCount() { return live.load(); }

private:
    // Leaves every list and tells the parts that hold the connection, once.
    void takeDown();
    // The message handlers that need more than a line.
    bool gotHello(zq_file* payload);
    bool gotHelloAnswer(zq_file* payload);
    void gotIdChange(zq_file* payload);
    void gotPartData(zq_file* payload);
    void gotFileStatus(zq_file* payload);
    void gotHashSet(zq_file* payload);
    bool gotSharedFiles(zq_file* payload);
    void gotChat(zq_file* payload);
    void gotFileNameRequest(zq_file* payload);
    void gotFileName(zq_file* payload);
    void gotNoFile(zq_file* payload);
    // Reads a user record, its server IPv4 and port into incoming; false when
    // the record cannot be read.
    static bool readRecord(zq_file* payload, UserMeta* incoming);
    // Reads a user record, its server IPv4 and port, and takes them over as
    // the remote record; false when the record cannot be read.
    bool readIdentity(zq_file* payload);
    // After the record changed: the link holds the hash and the ID it now
    // claims unless another live connection holds them (an accepted link
    // only once it has said hello).
    void claimIdentity();
    // The hello and its answer: the local user record, then the server that
    // last gave this client its ID.
    void sendIdentity(int opcode);
    // A frame of the opcode alone, or with a hash.
    void sendOpcode(int opcode);
    void sendHash(int opcode, const MD4Hash& hash);
    // The size of the file a download fetches; 0 while unknown.
    static uint32_t downloadSize(Download* download);

    // Guards the remote record, and the connection's address and its text,
    // against readers on other threads. A leaf: nothing else is locked while
    // it is held, so it is taken under the client list's, a download's, the
    // upload pool's and the chat call list's locks.
    zq_mutex userLock;
    UserMeta user;
    std::atomic<int> refs{1};
    std::atomic<bool> gone{false};
    std::atomic<bool> identified{false};
    // Set when the record's hash (or its client ID) names nobody through
    // this link: another live connection held it first, the hash is all
    // zero, or an accepted link has not said hello. Written on the
    // socket-loop thread by claimIdentity; read anywhere.
    std::atomic<bool> hashTaken{false};
    std::atomic<bool> idTaken{false};
    // A connection this client dialled (it holds the dialled ID until the
    // answer says otherwise).
    const bool dialled;
    const uint32_t serial;
    uint32_t linkAddress = 0;
    static std::atomic<int> live;
    // Written by the socket loop (on receipt), the download pool (ticks) and
    // senders of chat.
    std::atomic<int> idleTime{1};
    std::atomic<bool> received{false};
};
