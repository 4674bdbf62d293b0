// What the download tests share: a temp directory of their own, downloads of
// generated files made through the real partial file, peers that record the
// frames they are asked to send (exact bytes), a recorder of the work-queue
// messages the download code posts, and the pool's token and settings put
// back after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/download/FileSource.h"
#include "client/download/FileSourceState.h"
#include "client/download/RemoteQueueList.h"
#include "client/files/FileMeta.h"
#include "client/gaps/GapCounter.h"
#include "client/partial/PartialFile.h"
#include "client/peer/Peer.h"
#include "client/pool/DLPool.h"
#include "client/settings/Preferences.h"
#include "framework/MD4Hash.h"
#include "framework/Packet.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/client/gaps/CountersText.h"
#include "tests/support/TestSupport.h"
#include "zqmin/fs/zq_fs.h"

namespace dltest {

using recordbytes::u32;

constexpr int32_t partSize = MD4Hash::partSize;

// A peer whose frames stay queued (no socket), so the test reads them.
class RecordingPeer : public Peer {
public:
    RecordingPeer(uint32_t ip, int port) : Peer(ip, port) {}
    // The payloads queued so far (opcode first), oldest first; taken away.
    std::vector<std::string> takeSent() {
        std::vector<std::string> out;
        while (Packet* packet = static_cast<Packet*>(outgoing.removeAt(0))) {
            zq_ram_file_class& body = packet->getPayload();
            out.emplace_back(static_cast<const char*>(body.get_buffer()), size_t(body.size()));
            delete packet;
        }
        return out;
    }
};

// The work-queue messages posted by the download code.
struct Posted {
    static std::vector<std::pair<int, void*>>& list() {
        static std::vector<std::pair<int, void*>> posted;
        return posted;
    }
    static void record(MessageCode code, void* data) { list().emplace_back(code, data); }
    static int count(int code, void* data) {
        int n = 0;
        for (auto& p : list())
            n += p.first == code && p.second == data;
        return n;
    }
};

// Counts downloadAdded and the downloads' deletion.
class DownloadUI : public CaptureUI {
public:
    void downloadAdded(Download*) override { added++; }
    int added = 0;
};

class FlaggedDownload : public Download {
public:
    explicit FlaggedDownload(bool* gone) : gone(gone) {}
    ~FlaggedDownload() override { *gone = true; }
    bool* gone;
};

inline std::string hashBytes(const MD4Hash& h) {
    return std::string(reinterpret_cast<const char*>(h.bytes), 16);
}

inline MD4Hash testHash(int first) {
    MD4Hash h;
    for (int i = 0; i < 16; i++)
        h.bytes[i] = uint8_t(first + i);
    return h;
}

// A source user with a high client ID.
struct HighUser : UserMeta {
    HighUser(uint32_t id, int port) {
        clientId = id;
        this->port = uint16_t(port);
    }
};

inline BoolArray mapOf(const std::string& bits) {
    BoolArray map(int(bits.size()));
    for (size_t i = 0; i < bits.size(); i++)
        map.set(int(i), bits[i] == '1');
    return map;
}

inline std::string partRequest(const MD4Hash& h, uint32_t s1, uint32_t s2, uint32_t s3, uint32_t e1,
                               uint32_t e2, uint32_t e3) {
    return "\x47" + hashBytes(h) + u32(s1) + u32(s2) + u32(s3) + u32(e1) + u32(e2) + u32(e3);
}

inline std::string hashMessage(int opcode, const MD4Hash& h) {
    return std::string(1, char(opcode)) + hashBytes(h);
}

using gapstest::counters;

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage((dir.path() + "/none.str").c_str());
        temp = dir.path() + "/temp";
        const std::string incoming = dir.path() + "/incoming";
        zq_make_directory(temp.c_str());
        zq_make_directory(incoming.c_str());
        preferences.setTempDir(temp.c_str());
        preferences.setIncomingDir(incoming.c_str());
        savedPSize = preferences.pSize.load();
        savedMaxCon = preferences.maxCon.load();
        Posted::list().clear();
        DownloadState::postMessage = Posted::record;
        dlPool.mayConnect = true;
        dlPool.transfers = 0;
        remoteQueueList.clear();
    }
    void TearDown() override {
        for (Download* d : made)
            d->release();
        made.clear();
        DownloadState::postMessage = savedPoster;
        preferences.pSize = savedPSize;
        preferences.maxCon = savedMaxCon;
        dlPool.mayConnect = true;
        remoteQueueList.clear();
        clientApp.partialList.deleteAll();
        clientApp.sharedFiles.clear();
        clientApp.knownFiles.deleteAll();
    }

    // A new download of a file of size bytes named name, with one reference
    // that TearDown gives back.
    Download* newDownload(const char* name, int size, const MD4Hash& hash = testHash(0x30)) {
        FileMeta record;
        record.setName(name);
        record.setSpecialTag(ST_SIZE, &size);
        record.hash = hash;
        Download* d = new Download();
        d->addRef();
        EXPECT_TRUE(d->startNew(&record));
        made.push_back(d);
        return d;
    }

    // The status code, read under the lock.
    static int code(Download* d) { return d->statusCode(); }

    // A download whose state is DLS_Downloading with the token spent and no
    // source connected (connects are refused by the connection cap).
    Download* activeDownload(int size, const MD4Hash& hash = testHash(0x30)) {
        Download* d = newDownload("active.bin", size, hash);
        preferences.maxCon = 0;
        d->tick(100);
        EXPECT_EQ(code(d), 2);
        return d;
    }

    // The source of user in d (the caller holds no lock; single-threaded
    // tests only).
    static FileSource* sourceOf(Download* d, const UserMeta& user) {
        LL* list = d->sources();
        if (list == nullptr)
            return nullptr;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(list, &cursor)) {
            FileSource* s = static_cast<FileSource*>(value);
            if (s->isUser(&user))
                return s;
        }
        return nullptr;
    }
    static std::string status(Download* d, const UserMeta& user) {
        FileSource* s = sourceOf(d, user);
        return s != nullptr ? s->getStatus() : "(gone)";
    }

    // A source of d (downloading) that transfers on a connection of its own
    // and was asked for every part of a file of at most three parts, so that
    // the download takes any part data that comes on that connection.
    Peer* feeder(Download* d) {
        preferences.pSize = partSize;
        const HighUser user(0x0900007F, 4662);
        d->addSource(const_cast<HighUser*>(&user));
        peers.push_back(std::make_unique<RecordingPeer>(user.clientId, user.port));
        RecordingPeer* peer = peers.back().get();
        EXPECT_TRUE(d->slotGranted(peer));
        FileSource* source = sourceOf(d, user);
        if (source != nullptr && std::string(source->getStatus()) != "Transferring") {
            BoolArray all(d->getPartialFile()->getNumParts());
            all.setAll(true);
            d->gotFileStatus(peer, &all);
        }
        EXPECT_EQ(status(d, user), "Transferring");
        peer->takeSent();
        return peer;
    }

    // One part-data payload after its hash.
    static recordbytes::Source data(uint32_t start, uint32_t end, char fill = 'x') {
        return recordbytes::Source(u32(start) + u32(end) + std::string(end - start, fill));
    }

    testsupport::TempDir dir;
    // The connections of feeder sources; they outlive the downloads.
    std::vector<std::unique_ptr<RecordingPeer>> peers;
    DownloadUI ui;
    std::string temp;
    std::vector<Download*> made;
    int savedPSize = 184320;
    int savedMaxCon = 45;
    DownloadState::Poster savedPoster = DownloadState::postMessage;
};

}  // namespace dltest
