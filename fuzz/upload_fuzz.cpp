// The part requests an uploading client serves: each 25 input bytes are one
// request (three starts and three ends, then how many blocks the connection
// writes out before the next request) for a shared file of 10,000,000 bytes
// that spans two parts. Every part-data message must lie within the file,
// carry exactly its range's bytes and stay within the block limit.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/files/FileMeta.h"
#include "client/peer/Peer.h"
#include "client/peer/PeerRef.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadPacket.h"
#include "client/upload/UploadPool.h"
#include "client/upload/UploadSlot.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

constexpr uint32_t fileSize = 10000000;
// The bytes written at the start of the file; the rest reads as zeros.
constexpr uint32_t written = 65536;

uint8_t expectedByte(uint32_t i) {
    return i < written ? uint8_t(i * 7 + i / 251) : 0;
}

class QuietCoreUI : public CoreUIInterface {
public:
    void println(const char*, ...) override {}
    void print(const char*, ...) override {}
    void debug(const char*, ...) override {}
    void printFlush(const char*, ...) override {}
};

int unreachableYet(UserMeta*, PeerRef*) {
    return 1;
}

// A connection without a socket whose queued messages the target reads.
class ProbePeer : public Peer {
public:
    ProbePeer() : Peer(0x0100007F, 4662) {
        getUser()->hash.bytes[0] = 1;
        getUser()->setName("fuzz");
    }
    Packet* head() { return static_cast<Packet*>(outgoing.get(0)); }
    Packet* take() { return static_cast<Packet*>(outgoing.removeAt(0)); }
};

MD4Hash sharedHash;

void setUpOnce() {
    static const bool ready = [] {
        fuzzsupport::setUpOnce();
        static QuietCoreUI ui;
        globalUI = &ui;
        globalCoreUI = &ui;
        UploadSlot::reach = unreachableYet;
        char path[] = "/tmp/upload_fuzz_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            abort();
        std::string bytes;
        for (uint32_t i = 0; i < written; ++i)
            bytes.push_back(char(expectedByte(i)));
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ftruncate(fd, fileSize) != 0)
            abort();
        close(fd);
        // Static, so that the record (which the list does not own) is freed
        // at exit.
        static FileMeta shared;
        FileMeta* record = &shared;
        record->setName("shared.bin");
        const int size = int(fileSize);
        record->setSpecialTag(ST_SIZE, &size);
        record->setPath(path);
        record->hash.bytes[0] = 0xAB;
        sharedHash.set(&record->hash);
        clientApp.sharedFiles.add(record);
        return true;
    }();
    (void)ready;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Checks a queued message: a part-data message within the file with the
// file's bytes, or one of the one-byte answers.
void check(Packet* packet) {
    const uint8_t* p = static_cast<const uint8_t*>(packet->getPayload().get_buffer());
    const int length = packet->getLength();
    if (p[0] != Peer::opPartData) {
        if (length != 1 && p[0] != Peer::opNoFile)
            __builtin_trap();
        return;
    }
    if (length < Upload::dataHeaderSize || std::memcmp(p + 1, sharedHash.bytes, 16) != 0)
        __builtin_trap();
    const uint32_t start = le32(p + 17);
    const uint32_t end = le32(p + 21);
    if (!(start < end) || end > fileSize ||
        end - start != uint32_t(length - Upload::dataHeaderSize) ||
        end - start > uint32_t(Upload::maxBlockSize))
        __builtin_trap();
    for (uint32_t i = start; i < end; i += 997) {
        if (p[Upload::dataHeaderSize + (i - start)] != expectedByte(i))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpOnce();
    uploadPool.clear();
    ProbePeer* peer = new ProbePeer();
    uploadPool.requestSlot(peer);
    int budget = 256;  // blocks written per input, so that one input stays quick
    for (size_t at = 0; at + 25 <= size; at += 25) {
        std::string body(reinterpret_cast<const char*>(sharedHash.bytes), 16);
        body.append(reinterpret_cast<const char*>(data + at), 24);
        zq_ram_file_class in(body.data(), uint32_t(body.size()), 0);
        uploadPool.requestParts(&in, peer);
        for (int n = data[at + 24] % 8; n > 0 && budget > 0; --n, --budget) {
            Packet* packet = peer->take();
            if (packet == nullptr)
                break;
            check(packet);
            packet->sent();
            delete packet;
        }
    }
    while (Packet* packet = peer->take()) {
        check(packet);
        delete packet;
    }
    uploadPool.peerGone(peer);
    uploadPool.clear();
    // Ended as the socket loop ends a connection: the creator's reference
    // goes last, after every upload that held the link.
    peer->release();
    return 0;
}
