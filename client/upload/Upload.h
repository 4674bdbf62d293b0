// Upload: the byte ranges that one other client requested from one shared
// file, sent one block at a time as part-data messages. Shared by reference
// count: the upload pool holds one reference while the upload is in its
// list, each packet in flight holds one, and a user interface that lists the
// upload holds its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/peer/PeerRef.h"
#include "framework/MD4Hash.h"
#include "framework/Packet.h"
#include "framework/containers/RefCounter.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"

class Peer;
class UserMeta;

class Upload : public RefCounter {
public:
    // The first block size, and the growth per 100 KB/s of measured rate.
    static constexpr int baseBlockSize = 10240;
    // The bytes of a part-data message in front of the data: opcode, hash,
    // start and end.
    static constexpr int dataHeaderSize = 25;
    // The largest block: a part-data frame stays within the frame size
    // that receiving clients accept.
    static constexpr int maxBlockSize = static_cast<int>(Packet::kMaxFrameSize) - dataHeaderSize;
    // Up to three ranges travel in one part request.
    static constexpr int rangeCount = 3;

    // For derived uploads that open their file later: no file, no peer,
    // empty name.
    Upload();
    // An upload of file (owned from now on) to peer, under the shared
    // record's name. The upload holds a reference on peer for its whole life.
    Upload(std::unique_ptr<zq_file> file, Peer* peer, const char* fileName);
    ~Upload() override;

    // Reads length bytes at the current position into buffer; false when
    // they cannot all be read.
    virtual bool readBlock(uint8_t* buffer, int length);
    // Rate samples and block size; called by the pool's tick under its lock.
    virtual void tick(int elapsedMs);
    // A new part request: three ranges [start, end) of the file.
    virtual void setRequest(const uint32_t starts[rangeCount], const uint32_t ends[rangeCount]);

    // Reads and queues the next block, or ends the upload through the pool.
    void sendNextBlock();

    // A copy of the receiving user's name; a null text without a peer or
    // while the name is unknown.
    zq_str getUserName();
    // Copies the receiving user's record into out; false without a peer.
    bool copyUserMeta(UserMeta* out);
    const char* getFileName() { return fileName.get(); }
    // KB/s: the mean of the last eight samples.
    float getRate() const { return rate; }
    Peer* getPeer() const { return peer.get(); }
    const MD4Hash& getHash() const { return hash; }
    void setHash(const MD4Hash& value) { hash.set(&value); }
    // The size of the file as it is shared; requested ranges must lie within
    // it.
    void setFileSize(int size) { fileSize = size; }
    int getBlockSize() const { return blockSize; }
    int64_t getBytesSent() const { return bytesSent; }

    // Set by the pool: nothing more is sent.
    void markStopped() { stopped = true; }
    bool isStopped() const { return stopped; }
    // Counts bytes of this upload's packets that reached the socket.
    void addBytesSent(int n) { bytesSent += n; }

    // The requested ranges as they stand, range 0 being sent (for the tests
    // and the status views).
    uint32_t rangeStart(int i) const { return starts[i]; }
    uint32_t rangeEnd(int i) const { return ends[i]; }
    uint32_t getPosition() const { return position; }

protected:
    // Bytes of the shared file, kept as the shared record's name.
    zq_str fileName;
    // The open file; null in a derived upload until it opens one.
    std::unique_ptr<zq_file> file;
    // Range 0 is the one being sent; an empty range is (0, 0).
    uint32_t starts[rangeCount] = {0, 0, 0};
    uint32_t ends[rangeCount] = {0, 0, 0};
    // The range sent in full last; a downloader often asks for it again
    // while its last block is still on the way.
    bool haveFinished = false;
    uint32_t finishedStart = 0;
    uint32_t finishedEnd = 0;
    // The next byte of range 0 to send.
    uint32_t position = 0;
    // A reference on the receiving client's connection, set once when the
    // upload is made; the user interfaces read the connection's record
    // through it on their own threads.
    PeerRef peer;

private:
    static constexpr int sampleCount = 8;
    // A sample covers at least this long.
    static constexpr int sampleMs = 2000;

    // Ranges are counted as empty when they do not lie within the file.
    bool inFile(uint32_t start, uint32_t end) const;

    int sinceSample = 0;
    float samples[sampleCount] = {0, 0, 0, 0, 0, 0, 0, 0};
    int sampleIndex = 0;
    int64_t sentAtSample = 0;
    // Written by the pool's tick (work-queue thread), read when a block is
    // made (socket-loop thread).
    std::atomic<int> blockSize{baseBlockSize};
    // Set by the pool from any thread.
    std::atomic<bool> stopped{false};
    // 64-bit: a long upload passes 2^31 bytes. Written on the socket-loop
    // thread, read by the tick.
    std::atomic<int64_t> bytesSent{0};
    std::atomic<float> rate{0};
    int fileSize = 0;
    MD4Hash hash;
};
