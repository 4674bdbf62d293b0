#include "client/upload/Upload.h"

#include "client/peer/Peer.h"
#include "client/upload/UploadPacket.h"
#include "client/upload/UploadPool.h"
#include "framework/UIInterface.h"
#include "zqmin/zq_error.h"

namespace {

// The part a file offset lies in.
uint32_t partOf(uint32_t offset) {
    return offset / static_cast<uint32_t>(MD4Hash::partSize);
}

}  // namespace

Upload::Upload() = default;

Upload::Upload(std::unique_ptr<zq_file> file, Peer* to, const char* name)
    : fileName(name), file(std::move(file)), peer(to) {}

Upload::~Upload() = default;

zq_str Upload::getUserName() {
    return peer ? peer->getName() : zq_str();
}

bool Upload::copyUserMeta(UserMeta* out) {
    if (!peer || out == nullptr)
        return false;
    peer->copyUser(out);
    return true;
}

bool Upload::readBlock(uint8_t* buffer, int length) {
    if (file == nullptr || length < 0)
        return false;
    try {
        if (file->seek(position) != static_cast<int>(position))
            return false;
        file->readAll(buffer, static_cast<unsigned>(length));
    } catch (const zq_err&) {
        // A file that shrank or vanished since it was shared.
        return false;
    }
    return true;
}

bool Upload::inFile(uint32_t start, uint32_t end) const {
    // Shared files are below 2^31 bytes, so a range within the file has a
    // sane length and never wraps.
    return start < end && fileSize > 0 && end <= static_cast<uint32_t>(fileSize);
}

void Upload::setRequest(const uint32_t newStarts[rangeCount], const uint32_t newEnds[rangeCount]) {
    if (bytesSent > 0 && partOf(newStarts[0]) != partOf(starts[0]))
        uploadPool.partBoundary(this);

    for (int i = 0; i < rangeCount; ++i) {
        const bool valid = inFile(newStarts[i], newEnds[i]);
        starts[i] = valid ? newStarts[i] : 0;
        ends[i] = valid ? newEnds[i] : 0;
    }

    // The range finished last is dropped once and moved behind the others.
    if (haveFinished) {
        for (int i = 0; i < rangeCount; ++i) {
            if (starts[i] != finishedStart || ends[i] != finishedEnd)
                continue;
            for (int j = i; j + 1 < rangeCount; ++j) {
                starts[j] = starts[j + 1];
                ends[j] = ends[j + 1];
            }
            starts[rangeCount - 1] = 0;
            ends[rangeCount - 1] = 0;
            break;
        }
    }

    // A repeated request for the range being sent goes on where it was.
    if (!(starts[0] < position && position < ends[0]))
        position = starts[0];
}

void Upload::sendNextBlock() {
    Peer* to = peer.get();
    if (stopped || to == nullptr || ends[0] == position) {
        uploadPool.uploadDone(this);
        return;
    }
    if (ends[0] < position) {
        globalUI->debug("Crazy packet\n");
        return;
    }
    uint32_t length = ends[0] - position;
    const uint32_t block = static_cast<uint32_t>(blockSize.load());
    if (length > block)
        length = block;
    const uint32_t blockEnd = position + length;

    UploadPacket* packet = new UploadPacket(static_cast<int>(length) + dataHeaderSize, this);
    zq_ram_file_class& payload = packet->getPayload();
    payload.write_8(Peer::opPartData);
    payload.write(hash.bytes, sizeof hash.bytes);
    payload.write_32(position);
    payload.write_32(blockEnd);
    // The data goes straight into the packet's payload.
    uint8_t* data = static_cast<uint8_t*>(payload.direct_pointer(dataHeaderSize, length, 0));
    if (!readBlock(data, static_cast<int>(length))) {
        delete packet;
        uploadPool.uploadDone(this);
        return;
    }
    payload.seek(dataHeaderSize + length);
    position = blockEnd;

    if (position >= ends[0]) {
        // Range 0 is complete; the next range counts as starting at 0 when
        // there is none.
        if (partOf(starts[0]) != partOf(starts[1]))
            uploadPool.partBoundary(this);
        haveFinished = true;
        finishedStart = starts[0];
        finishedEnd = ends[0];
        for (int i = 0; i + 1 < rangeCount; ++i) {
            starts[i] = starts[i + 1];
            ends[i] = ends[i + 1];
        }
        starts[rangeCount - 1] = 0;
        ends[rangeCount - 1] = 0;
        position = starts[0];
    }

    // Queued last: the packet's sent hook continues with the next block.
    to->send(packet);
    to->resetIdleTime();
}

void Upload::tick(int elapsedMs) {
    sinceSample += elapsedMs;
    if (sinceSample <= sampleMs)
        return;
    const int64_t sent = bytesSent;
    samples[sampleIndex] =
        static_cast<float>(sent - sentAtSample) / static_cast<float>(sinceSample);
    sampleIndex = (sampleIndex + 1) % sampleCount;
    float sum = 0;
    for (float sample : samples)
        sum += sample;
    const float mean = sum / sampleCount;
    rate = mean;
    sinceSample = 0;
    sentAtSample = sent;
    // A block never outgrows the largest frame a receiving client accepts,
    // however fast the line measures.
    const double size = (static_cast<double>(mean) / 100 + 1) * baseBlockSize;
    blockSize = size < maxBlockSize ? static_cast<int>(size) : maxBlockSize;
}
