/*
 * Moves remote users between waiting, being granted a slot and receiving data, with all lists
 * guarded by one mutex. A slot request yields a slot or a queue entry, and a user's first part
 * request trades the slot for an upload. An upload ended through stop puts its user back in the
 * queue, while a cancelled one does not. The rates that tick sums up feed the test that decides
 * whether another slot fits. Private helpers that touch the lists expect the mutex to be held by
 * their caller.
 */
#include "client/upload/UploadPool.h"

#include <memory>

#include "client/app/CoreUIInterface.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadSlot.h"
#include "client/users/UserMeta.h"
#include "framework/MD4Hash.h"
#include "framework/NetworkGlobals.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/time/zq_time.h"

UploadPool uploadPool;

namespace {

// The events go to the installed interface; while none is installed (a tool
// or test that drives the pool alone) they are dropped.
template <typename Event>
void report(Event event) {
    if (CoreUIInterface* ui = globalCoreUI)
        event(ui);
}

// Turns a null peer or a null name into an empty string, so that the debug calls can hand the
// result to %s.
zq_str nameOf(Peer* peer) {
    zq_str name = peer != nullptr ? peer->getName() : zq_str();
    return zq_str(name.get() != nullptr ? name.get() : "");
}

}  // namespace

UploadPool::UploadPool() = default;

UploadPool::~UploadPool() {
    clear();
}

void UploadPool::setClock(Clock replacement) {
    clock = replacement;
}

int UploadPool::now() const {
    // Loaded once, so that the null test and the call see the same function even if setClock runs
    // in between.
    const Clock replacement = clock;
    if (replacement != nullptr)
        return replacement();
    return milli_diff(zq_time(), programStartTime);
}

int UploadPool::queueCount() {
    zq_lock guard(&mutex);
    return waitingCount;
}

float UploadPool::usedBandwidth() {
    // Marked uploads count as free bandwidth because the next upload to start stops one of them.
    // With 40 KB/s measured and a marked upload running at 10, 30 counts as used.
    float used = preferences.upRate;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&preemptable, &cursor))
        used -= static_cast<Upload*>(value)->getRate();
    return used;
}

UploadPool::Figures UploadPool::figures(float used) {
    const float limit = preferences.userMaxUpF;
    const float speed = preferences.maxUpSpeed;
    Figures f;
    // A limit of 0 means no limit; otherwise the lower value wins. With speed 60 and limit 50 the
    // capacity is 50, and with 20 in use freeRate is 50 - 20 - 5 = 25 and minimum is 5.
    f.capacity = (limit == 0 || speed < limit) ? speed : limit;
    f.used = used;
    // A tenth of the capacity is held back.
    f.freeRate = f.capacity - used - 0.1f * f.capacity;
    f.minimum = static_cast<int>(f.capacity / 10);
    // A capacity of 10 would give 1 here; the floor lets two users be served on a slow or not yet
    // measured line.
    if (f.minimum < 2)
        f.minimum = 2;
    return f;
}

bool UploadPool::mayGrant(const Figures& f, int slotCount) {
    // Marked uploads are not counted as busy. Below the minimum a grant passes whatever the
    // bandwidth. Above it the unused slots are reckoned at slotRate: with freeRate 25, four slots
    // (20) allow a fifth, but five (25) allow no sixth.
    const int busy = slotCount + uploads.count() - preemptable.count();
    return busy < f.minimum || slotRate * static_cast<float>(slotCount) < f.freeRate;
}

bool UploadPool::slotFree() {
    // The higher of the present figure and the one from tick's last grant pass counts, so a short
    // dip in the rate does not open a slot to whoever asks at that moment.
    float used = usedBandwidth();
    if (lastUsed > used)
        used = lastUsed;
    return mayGrant(figures(used), granted.count());
}

float UploadPool::grantSlots() {
    // The bandwidth is worked out once for the whole pass. New slots send nothing yet, so it is
    // the rising slotCount that ends the loop.
    const Figures f = figures(usedBandwidth());
    int slotCount = granted.count();
    while (mayGrant(f, slotCount)) {
        UserMeta* head = static_cast<UserMeta*>(waiting.first());
        if (head == nullptr || !waiting.remove(head))
            break;
        waitingCount--;
        // The slot copies the user's record, so the entry is freed here whether it was granted or
        // not. One that is 45 minutes old or more is dropped without using up room, and the loop
        // tries the next user.
        std::unique_ptr<UserMeta> entry(head);
        if (now() - entry->queueTime < queueEntryLifetimeMs) {
            grantSlot(entry.get());
            slotCount++;
        }
    }
    return f.used;
}

void UploadPool::grantSlot(UserMeta* user) {
    UploadSlot* slot = new UploadSlot(user);
    // Listed before the peer is contacted, so that gotCall can find the slot when the connection
    // completes later.
    granted.add(slot);
    slot->tellPeer();
    report([&](CoreUIInterface* ui) { ui->uploadSlotAdded(slot, slot->getUserName()); });
}

void UploadPool::dropSlot(UploadSlot* slot) {
    // Reported before the delete, because the interface is given the pointer.
    if (granted.remove(slot))
        report([&](CoreUIInterface* ui) { ui->uploadSlotRemoved(slot); });
    delete slot;
}

void UploadPool::enqueue(UserMeta* entry) {
    entry->queueTime = now();
    waiting.add(entry);
    // waitingCount mirrors the length of the waiting list, so whatever adds or removes an entry
    // must adjust it too.
    waitingCount++;
}

void UploadPool::requestSlot(Peer* peer) {
    if (peer == nullptr)
        return;
    // The slot or queue place made here belongs to this connection.
    UserMeta asking;
    peer->copyUser(&asking);
    UploadSlot::ownBy(&asking, peer);
    zq_lock guard(&mutex);
    // A repeated request from a peer that is already being served must not earn it a second slot.
    if (findUploadForPeer(peer) != nullptr || findSlot(peer) != nullptr)
        return;
    UserMeta* entry = findQueued(peer, asking);
    if (slotFree()) {
        // The user is served now, so its old queue entry goes; left in place, it would bring a
        // second slot later.
        if (entry != nullptr && waiting.remove(entry)) {
            waitingCount--;
            delete entry;
        }
        grantSlot(&asking);
    } else if (waitingCount < maxQueue) {
        if (entry != nullptr) {
            // Asking again keeps the user's place in the queue and starts its 45 minutes afresh.
            entry->queueTime = now();
            UploadSlot::ownBy(entry, peer);
        } else {
            UserMeta* copy = new UserMeta();
            copy->copy(&asking);
            UploadSlot::ownBy(copy, peer);
            enqueue(copy);
        }
    }
}

void UploadPool::requestParts(zq_file* payload, Peer* peer) {
    // The whole request is read before anything changes, so a short payload
    // (the stream raises its error) leaves the pool as it was.
    MD4Hash hash;
    payload->readAll(hash.bytes, sizeof hash.bytes);
    uint32_t starts[Upload::rangeCount];
    uint32_t ends[Upload::rangeCount];
    // On the wire all the starts come before all the ends, so the two loops cannot be merged into
    // one that reads pairs.
    for (uint32_t& start : starts)
        start = payload->read_32();
    for (uint32_t& end : ends)
        end = payload->read_32();
    if (peer == nullptr)
        return;

    Upload* upload = nullptr;
    bool isNew = false;
    {
        zq_lock guard(&mutex);
        // A further request for the same file finds the running upload and just replaces its
        // ranges; only a request that finds none spends a slot.
        upload = findUpload(hash, peer);
        if (upload == nullptr) {
            UploadSlot* slot = findSlot(peer);
            if (slot == nullptr) {
                globalUI->debug("Invalid upload request\n");
                return;
            }
            // Made while the slot still exists, so that a failure leaves the grant untouched.
            upload = slot->makeUpload(hash, peer);
            if (upload == nullptr) {
                // The slot stays for a request of a file that is shared.
                peer->sendNoFile(hash);
                return;
            }
            // Stopping an upload runs a grant pass. The slot is still listed then and counts as
            // busy; if it were dropped first, its room could go to a queued user before the new
            // upload is counted.
            preemptOne();
            dropSlot(slot);
            addUpload(upload);
            isNew = true;
        }
        // Kept alive while the lock is released: the upload calls back into
        // the pool.
        upload->addRef();
    }
    upload->setRequest(starts, ends);
    // Only a new upload needs this push. A running one goes on by itself, since each packet sent
    // in full asks for the next block.
    if (isNew)
        upload->sendNextBlock();
    upload->release();
}

void UploadPool::addUpload(Upload* upload) {
    report([&](CoreUIInterface* ui) { ui->uploadAdded(upload); });
    uploads.add(upload);
    // This reference is the pool's own; stop, cancelUploads and clear give it back when the upload
    // leaves the list.
    upload->addRef();
}

void UploadPool::preemptOne() {
    // The first entry is the one marked earliest, which need not be the upload that started first.
    // With no marks, the new upload simply runs beside the others.
    Upload* oldest = static_cast<Upload*>(preemptable.first());
    if (oldest == nullptr)
        return;
    globalUI->debug("Queueing: %s\n", nameOf(oldest->getPeer()).get());
    stop(oldest);
}

void UploadPool::partBoundary(Upload* upload) {
    // With nobody waiting, uploads cross parts unmarked. A second crossing keeps the existing mark
    // and its place in the order.
    zq_lock guard(&mutex);
    // Only an upload the pool still holds may be marked: the marks hold no
    // reference.
    if (waiting.first() != nullptr && uploads.contains(upload) && !preemptable.contains(upload))
        preemptable.add(upload);
}

void UploadPool::stop(Upload* upload) {
    upload->markStopped();
    // The removal decides who does the rest: an upload that is no longer listed returns here, so
    // its reference is released once and its user queued once.
    if (!uploads.remove(upload))
        return;
    Peer* peer = upload->getPeer();
    if (peer != nullptr) {
        peer->sendUploadStopped();
        UserMeta remote;
        peer->copyUser(&remote);
        UserMeta* entry = new UserMeta();
        entry->copy(&remote);
        UploadSlot::ownBy(entry, peer);
        // The user joins the end of the queue before the grant pass below, so those ahead of it
        // are served first; it may get a new slot at once if room remains.
        enqueue(entry);
    }
    // The mark holds no reference, so it must go before the release below, which may delete the
    // upload.
    preemptable.remove(upload);
    report([&](CoreUIInterface* ui) { ui->uploadRemoved(upload); });
    upload->release();
    grantSlots();
}

void UploadPool::uploadDone(Upload* upload) {
    zq_lock guard(&mutex);
    // If a cancel has already taken the upload out of the list, stop only marks it and returns.
    stop(upload);
}

void UploadPool::stopUpload(const MD4Hash& hash, Peer* peer) {
    globalUI->debug("UploadPool::stopUpload(%s)\n", nameOf(peer).get());
    zq_lock guard(&mutex);
    Upload* upload = findUpload(hash, peer);
    if (upload != nullptr)
        stop(upload);
}

bool UploadPool::cancelUploads(Peer* peer) {
    // Matches are gathered first, because removing nodes from uploads while walking it would
    // invalidate the cursor.
    LL mine;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&uploads, &cursor)) {
        if (static_cast<Upload*>(value)->getPeer() == peer)
            mine.add(value);
    }
    bool changed = false;
    cursor = nullptr;
    while (void* value = LL::iterate(&mine, &cursor)) {
        Upload* upload = static_cast<Upload*>(value);
        upload->markStopped();
        if (uploads.remove(upload)) {
            preemptable.remove(upload);
            report([&](CoreUIInterface* ui) { ui->uploadRemoved(upload); });
            upload->release();
            changed = true;
        }
    }
    return changed;
}

void UploadPool::cancelPeer(Peer* peer, bool gone) {
    if (peer == nullptr)
        return;
    zq_lock guard(&mutex);
    bool changed = false;
    // A connection that goes takes only what it owns; the slots and queue
    // places of the user that others may take over stay.
    UploadSlot* slot = gone ? findSlotOwnedBy(peer->getSerial()) : findSlot(peer);
    if (slot != nullptr) {
        dropSlot(slot);
        changed = true;
    }
    // Comes after the slot lookup above, which needs the serial that this clears.
    if (gone)
        forgetLink(peer->getSerial());
    if (cancelUploads(peer))
        changed = true;
    // A single pass after the slot and uploads have gone, so that it sees all the room they left.
    if (changed)
        grantSlots();
}

void UploadPool::cancel(Peer* peer) {
    cancelPeer(peer, false);
}

void UploadPool::peerGone(Peer* peer) {
    cancelPeer(peer, true);
}

void UploadPool::gotCall(Peer* peer) {
    if (peer == nullptr)
        return;
    zq_lock guard(&mutex);
    globalUI->debug("UploadPool::gotCall(%s)\n", nameOf(peer).get());
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        // goIfPeer sends the announcement itself, and stopping at the first match means one call
        // announces at most one slot.
        if (static_cast<UploadSlot*>(value)->goIfPeer(peer))
            break;
    }
}

void UploadPool::connectFailed(uint32_t id, int port) {
    zq_lock guard(&mutex);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UploadSlot* slot = static_cast<UploadSlot*>(value);
        if (slot->matchesIdPort(id, port)) {
            // Unlinked before the grant pass, so that its place counts as free. That pass appends
            // to the list being walked and the cursor's node is gone, so the method returns rather
            // than continue the loop.
            granted.remove(slot);
            report([&](CoreUIInterface* ui) { ui->uploadSlotRemoved(slot); });
            grantSlots();
            delete slot;
            return;
        }
    }
}

void UploadPool::callbackFailed(uint32_t ip, uint32_t id) {
    zq_lock guard(&mutex);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UploadSlot* slot = static_cast<UploadSlot*>(value);
        // Low IDs are handed out by each server, so the same number can name another user
        // elsewhere; the server's address must match as well.
        if (slot->matchesLowId(ip, id)) {
            granted.remove(slot);
            report([&](CoreUIInterface* ui) { ui->uploadSlotRemoved(slot); });
            grantSlots();
            delete slot;
            return;
        }
    }
}

void UploadPool::tick(int elapsedMs) {
    zq_lock guard(&mutex);
    bool changed = false;
    LLNode* cursor = nullptr;
    // Trails the cursor at the last slot kept, and stays null while the head itself is being
    // removed.
    LLNode* before = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UploadSlot* slot = static_cast<UploadSlot*>(value);
        if (slot->tick(elapsedMs)) {
            before = cursor;
            continue;
        }
        // The walk resumes from what removeNext returns, since the old cursor points to the node
        // just removed.
        cursor = granted.removeNext(before);
        report([&](CoreUIInterface* ui) { ui->uploadSlotRemoved(slot); });
        delete slot;
        changed = true;
    }
    sinceGrant += elapsedMs;

    float total = 0;
    cursor = nullptr;
    while (void* value = LL::iterate(&uploads, &cursor)) {
        Upload* upload = static_cast<Upload*>(value);
        // The mutex is held here, so an upload's tick must not call uploadDone or partBoundary,
        // which take it.
        upload->tick(elapsedMs);
        total += upload->getRate();
    }
    // Stored before the grant pass below, which reads it through usedBandwidth.
    preferences.upRate = total;
    // The highest total seen serves as the line's speed: a total of 80 against a stored 60 raises
    // it to 80, and with it the capacity unless the user's limit is lower.
    if (total > preferences.maxUpSpeed)
        preferences.maxUpSpeed = total;

    // An expired slot brings a pass at once, otherwise more than 30 seconds must have gone by.
    // Passes run from stop or a cancel leave lastUsed and sinceGrant alone.
    if (changed || sinceGrant > grantIntervalMs) {
        lastUsed = grantSlots();
        sinceGrant = 0;
    }
}

void UploadPool::clear() {
    zq_lock guard(&mutex);
    LLNode* cursor = nullptr;
    // Nothing is reported and no grant pass runs, so emptying the pool starts no new slots. Each
    // list is cleared right after its objects are given up, before the mutex is released.
    while (void* value = LL::iterate(&uploads, &cursor)) {
        Upload* upload = static_cast<Upload*>(value);
        upload->markStopped();
        upload->release();
    }
    uploads.clear();
    cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor))
        delete static_cast<UploadSlot*>(value);
    granted.clear();
    cursor = nullptr;
    while (void* value = LL::iterate(&waiting, &cursor))
        delete static_cast<UserMeta*>(value);
    waiting.clear();
    waitingCount = 0;
    preemptable.clear();
}

UploadSlot* UploadPool::findSlotByHandle(uint32_t handle) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UploadSlot* slot = static_cast<UploadSlot*>(value);
        // Handles are never 0, so looking up 0 gives null.
        if (slot->getHandle() == handle)
            return slot;
    }
    return nullptr;
}

Upload* UploadPool::findUploadForPeer(Peer* peer) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&uploads, &cursor)) {
        Upload* upload = static_cast<Upload*>(value);
        // Compares the connection, not the user, unlike findSlot.
        if (upload->getPeer() == peer)
            return upload;
    }
    return nullptr;
}

Upload* UploadPool::findUpload(const MD4Hash& hash, Peer* peer) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&uploads, &cursor)) {
        Upload* upload = static_cast<Upload*>(value);
        if (upload->getPeer() == peer && upload->getHash() == hash)
            return upload;
    }
    return nullptr;
}

UploadSlot* UploadPool::findSlot(Peer* peer) {
    if (peer == nullptr)
        return nullptr;
    UserMeta remote;
    peer->copyUser(&remote);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UploadSlot* slot = static_cast<UploadSlot*>(value);
        // A slot with a serial matches that one connection. Once the serial is 0, the same user
        // hash from the same address is accepted, with ID and port compared too if the hash is all
        // zero.
        if (UploadSlot::belongsTo(*slot->getUserMeta(), peer, remote))
            return slot;
    }
    return nullptr;
}

UploadSlot* UploadPool::findSlotOwnedBy(uint32_t serial) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UploadSlot* slot = static_cast<UploadSlot*>(value);
        // The serial alone decides, so a closing connection does not take a slot that another
        // connection of the same user holds.
        if (slot->getUserMeta()->linkSerial == serial)
            return slot;
    }
    return nullptr;
}

void UploadPool::forgetLink(uint32_t serial) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&waiting, &cursor)) {
        UserMeta* entry = static_cast<UserMeta*>(value);
        // Only the serial is cleared. The stored address stays, and belongsTo needs it to
        // recognise the user on a new connection.
        if (entry->linkSerial == serial)
            entry->linkSerial = 0;
    }
    cursor = nullptr;
    while (void* value = LL::iterate(&granted, &cursor)) {
        UserMeta* owner = static_cast<UploadSlot*>(value)->getUserMeta();
        if (owner->linkSerial == serial)
            owner->linkSerial = 0;
    }
}

UserMeta* UploadPool::findQueued(Peer* peer, const UserMeta& remote) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&waiting, &cursor)) {
        UserMeta* entry = static_cast<UserMeta*>(value);
        // Queue places follow the same rule as slots, so a user who reconnects from the same
        // address finds its old place.
        if (UploadSlot::belongsTo(*entry, peer, remote))
            return entry;
    }
    return nullptr;
}
