#include "client/upload/UploadSlot.h"

#include <atomic>
#include <memory>

#include "client/app/ClientApp.h"
#include "client/peer/ClientList.h"
#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartUpload.h"
#include "client/peer/Peer.h"
#include "client/upload/Upload.h"
#include "framework/NetworkGlobals.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"

namespace {

// ClientList::connect answers.
constexpr int reachConnected = 0;
constexpr int reachUnderWay = 1;
constexpr int reachTooManyConnections = 4;

int reachThroughClientList(UserMeta* user, PeerRef* out) {
    return clientList.connect(user, out);
}

// Handles are drawn from one counter. A slot lives at most a few minutes, so
// the counter cannot come round to a handle still in use.
std::atomic<uint32_t> lastHandle{0};

uint32_t nextHandle() {
    uint32_t handle = ++lastHandle;
    while (handle == 0)
        handle = ++lastHandle;
    return handle;
}

}  // namespace

UploadSlot::Reach UploadSlot::reach = reachThroughClientList;

UploadSlot::UploadSlot(UserMeta* from) : handle(nextHandle()) {
    user.copy(from);
    user.linkSerial = from->linkSerial;
    user.linkAddress = from->linkAddress;
}

void UploadSlot::tellPeer() {
    retry = false;
    zq_str dotted;
    globalUI->debug("UploadSlot::tellPeer() %s,%d\n", ipToText(user.clientId, dotted),
                    static_cast<int>(user.port));
    PeerRef open;
    const int result = reach(&user, &open);
    if (result == reachConnected) {
        // The open connection found for the user takes the slot only when
        // the slot may belong to it.
        if (open && !open->isGone())
            goIfPeer(open.get());
    } else if (result == reachTooManyConnections) {
        ms = retryMs;
        retry = true;
    } else if (result != reachUnderWay) {
        // Nobody can reach the user: the next tick lets the slot expire.
        ms = lifetimeMs;
    }
}

bool UploadSlot::tick(int elapsedMs) {
    ms += elapsedMs;
    if (ms <= lifetimeMs)
        return true;
    if (retry) {
        ms = 0;
        tellPeer();
        return true;
    }
    const char* name = getUserName();
    globalUI->debug("Slot time out: %s\n", name != nullptr ? name : "");
    return false;
}

bool UploadSlot::goIfPeer(Peer* peer) {
    if (!isPeer(peer))
        return false;
    ownBy(&user, peer);
    peer->sendSlotGranted();
    return true;
}

bool UploadSlot::isPeer(Peer* peer) {
    if (peer == nullptr)
        return false;
    UserMeta remote;
    peer->copyUser(&remote);
    return belongsTo(user, peer, remote);
}

bool UploadSlot::belongsTo(const UserMeta& owner, Peer* peer, const UserMeta& remote) {
    if (peer == nullptr || remote.hash != owner.hash)
        return false;
    if (owner.linkSerial != 0)
        return peer->getSerial() == owner.linkSerial;
    if (peer->getLinkAddress() != owner.linkAddress)
        return false;
    // An all-zero hash names nobody: what the user says of itself must agree
    // as well.
    return owner.hasHash() || (remote.clientId == owner.clientId && remote.port == owner.port);
}

void UploadSlot::ownBy(UserMeta* owner, Peer* peer) {
    owner->linkSerial = peer->isGone() ? 0 : peer->getSerial();
    owner->linkAddress = peer->getLinkAddress();
}

bool UploadSlot::isUser(const UserMeta* other) const {
    return other != nullptr && other->hash == user.hash;
}

bool UploadSlot::matchesIdPort(uint32_t id, int port) const {
    return user.clientId == id && static_cast<int16_t>(user.port) == static_cast<int16_t>(port);
}

bool UploadSlot::matchesLowId(uint32_t serverIp, uint32_t id) const {
    return user.clientId == id && user.serverIp == serverIp;
}

const char* UploadSlot::getUserName() {
    return user.getName();
}

Upload* UploadSlot::makeUpload(const MD4Hash& hash, Peer* peer) {
    // What the record says is copied under the shared list's lock: a rescan
    // may replace the shared records, and a completing download sets its
    // record's path, while the upload is being made.
    zq_str path;
    zq_str name;
    int size = 0;
    {
        FileList& shared = clientApp.sharedFiles;
        shared.lock();
        FileMeta* record = nullptr;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(shared.getList(), &cursor)) {
            if (static_cast<FileMeta*>(value)->hash == hash) {
                record = static_cast<FileMeta*>(value);
                break;
            }
        }
        if (record != nullptr) {
            path = zq_str(record->getPath());
            name = zq_str(record->getName());
            size = record->getSize();
        }
        shared.unlock();
        if (record == nullptr)
            return nullptr;
    }
    Upload* upload = nullptr;
    if (path.get() != nullptr && path.get()[0] != '\0') {
        // A local path, as the file system named it; only a regular file.
        std::unique_ptr<zq_file> file(zq_open_regular_file(path.get()));
        if (file == nullptr) {
            globalUI->debug("File not found for upload: %s\n", path.get());
            return nullptr;
        }
        upload = new Upload(std::move(file), peer, name.get());
    } else {
        Download* download = dlPool.find(hash);
        if (download == nullptr)
            return nullptr;
        upload = new PartUpload(download, peer);
        download->release();
    }
    upload->setHash(hash);
    upload->setFileSize(size);
    return upload;
}
