// Helpers for the upload tests: a user interface that records the upload
// events, a peer connection whose queued messages the test reads, a scripted
// way of reaching users, a fake clock, shared files in a temporary directory
// and the fixture that installs them all.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/files/FileMeta.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadPacket.h"
#include "client/upload/UploadPool.h"
#include "client/upload/UploadSlot.h"
#include "client/users/UserMeta.h"
#include "framework/Packet.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"

namespace uploadtest {

// Records the upload events: the slots by handle, the uploads as pointers.
class UploadUI : public CaptureUI {
public:
    void uploadSlotAdded(UploadSlot* slot, const char* userName) override {
        slotsAdded.push_back(slot->getHandle());
        slotNames.push_back(userName != nullptr ? userName : "");
    }
    void uploadSlotRemoved(UploadSlot* slot) override { slotsRemoved.push_back(slot->getHandle()); }
    void uploadAdded(Upload* upload) override { uploadsAdded.push_back(upload); }
    void uploadRemoved(Upload* upload) override { uploadsRemoved.push_back(upload); }

    std::vector<uint32_t> slotsAdded;
    std::vector<std::string> slotNames;
    std::vector<uint32_t> slotsRemoved;
    std::vector<Upload*> uploadsAdded;
    std::vector<Upload*> uploadsRemoved;
};

// A peer connection without a socket: whatever it sends stays in its
// outgoing queue, where the test reads it.
class ProbePeer : public Peer {
public:
    // User number n: user hash n, client ID 10.0.0.n (a high ID), port 4662.
    explicit ProbePeer(int n) : Peer(0x0000000A | (uint32_t(n) << 24), 4662) {
        UserMeta* user = getUser();
        user->hash.bytes[0] = uint8_t(n);
        user->hash.bytes[1] = uint8_t(n >> 8);
        user->hash.bytes[15] = 0x5A;
        user->serverIp = 0x0200000A;
        user->setName(("user" + std::to_string(n)).c_str());
    }

    // The opcodes of the queued messages, oldest first.
    std::vector<int> opcodes() {
        std::vector<int> out;
        outgoing.lock();
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&outgoing, &cursor)) {
            Packet* packet = static_cast<Packet*>(value);
            out.push_back(static_cast<uint8_t*>(packet->getPayload().get_buffer())[0]);
        }
        outgoing.unlock();
        return out;
    }
    // The payload of queued message i.
    std::string payload(int i) {
        Packet* packet = static_cast<Packet*>(outgoing.get(i));
        if (packet == nullptr)
            return "";
        return std::string(static_cast<char*>(packet->getPayload().get_buffer()),
                           size_t(packet->getLength()));
    }
    // Takes the oldest queued message off as if it had been written out:
    // its sent hook runs and it is deleted. False when none is queued.
    bool deliverOne() {
        Packet* packet = static_cast<Packet*>(outgoing.removeAt(0));
        if (packet == nullptr)
            return false;
        if (auto* data = dynamic_cast<UploadPacket*>(packet))
            data->getUpload()->addBytesSent(Packet::kHeaderSize + packet->getLength());
        packet->sent();
        delete packet;
        return true;
    }
    // Drops every queued message without running its hook.
    void forget() {
        while (Packet* packet = static_cast<Packet*>(outgoing.removeAt(0)))
            delete packet;
    }
};

// Ends a probe as the socket loop ends a connection: the pool hears that it
// is gone, its queued frames go, and the creator's reference is given back,
// so uploads that still hold the connection keep it until they go.
struct ProbeRelease {
    void operator()(ProbePeer* peer) const {
        uploadPool.peerGone(peer);
        peer->forget();
        peer->release();
    }
};
using ProbePtr = std::unique_ptr<ProbePeer, ProbeRelease>;

// What reaching a user answers, for every slot.
struct ReachScript {
    static inline int result = 1;
    static inline Peer* open = nullptr;
    static inline int calls = 0;
    static int reach(UserMeta*, PeerRef* out) {
        calls++;
        if (result == 0)
            *out = PeerRef(open);
        return result;
    }
};

struct FakeClock {
    static inline int now = 0;
    static int read() { return now; }
};

// A part request payload (after the opcode): hash, three starts, three ends.
inline std::string partRequest(const MD4Hash& hash, uint32_t s0, uint32_t e0, uint32_t s1 = 0,
                               uint32_t e1 = 0, uint32_t s2 = 0, uint32_t e2 = 0) {
    std::string out(reinterpret_cast<const char*>(hash.bytes), 16);
    for (uint32_t v : {s0, s1, s2, e0, e1, e2})
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

inline std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The content of the shared test files: byte i is (i * 7 + i / 251) mod 256.
inline std::string pattern(uint32_t from, uint32_t to) {
    std::string out;
    out.reserve(to - from);
    for (uint32_t i = from; i < to; ++i)
        out.push_back(char((i * 7 + i / 251) & 0xFF));
    return out;
}

// Installs the recording UI, the scripted reach, the fake clock and default
// bandwidth figures; empties the pool and the shared files before and after.
class UploadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        uploadPool.clear();
        uploadPool.setClock(FakeClock::read);
        FakeClock::now = 1000;
        ReachScript::result = 1;
        ReachScript::open = nullptr;
        ReachScript::calls = 0;
        savedReach = UploadSlot::reach;
        UploadSlot::reach = ReachScript::reach;
        preferences.maxUpSpeed = 5.0f;
        preferences.userMaxUpF = 0;
        preferences.upRate = 0;
        ui.verbose = true;
    }
    void TearDown() override {
        uploadPool.clear();
        uploadPool.setClock(nullptr);
        UploadSlot::reach = savedReach;
        clientApp.sharedFiles.deleteAll();
        preferences.maxUpSpeed = 5.0f;
        preferences.upRate = 0;
    }

    // A shared file of size bytes of the pattern (sparse beyond 1 MiB, whose
    // bytes read as zeros) under name, shared with hash n.
    MD4Hash share(const std::string& name, uint32_t size, uint8_t n) {
        const std::string path = dir.file(name);
        const uint32_t written = size < (1u << 20) ? size : (1u << 20);
        testsupport::writeFile(path, pattern(0, written));
        if (size > written) {
            EXPECT_EQ(::truncate(path.c_str(), off_t(size)), 0);
        }
        FileMeta* record = new FileMeta();
        record->setName(name.c_str());
        const int value = int(size);
        record->setSpecialTag(ST_SIZE, &value);
        record->setPath(path.c_str());
        record->hash.bytes[0] = n;
        record->hash.bytes[15] = 0xF1;
        clientApp.sharedFiles.add(record);
        return record->hash;
    }

    // Hands the part request to the pool as the peer's handler does.
    void request(Peer* peer, const std::string& body) {
        zq_ram_file_class stream(const_cast<char*>(body.data()), uint32_t(body.size()), 0);
        uploadPool.requestParts(&stream, peer);
    }

    // The queued users' numbers (first hash byte), head first.
    std::vector<int> queued() {
        std::vector<int> out;
        uploadPool.lock();
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(uploadPool.queue(), &cursor))
            out.push_back(static_cast<UserMeta*>(value)->hash.bytes[0]);
        uploadPool.unlock();
        return out;
    }
    int slotCount() {
        uploadPool.lock();
        const int n = uploadPool.slots()->count();
        uploadPool.unlock();
        return n;
    }
    int uploadCount() {
        uploadPool.lock();
        const int n = uploadPool.uploadList()->count();
        uploadPool.unlock();
        return n;
    }

    UploadUI ui;
    testsupport::TempDir dir;
    UploadSlot::Reach savedReach = nullptr;
};

}  // namespace uploadtest
