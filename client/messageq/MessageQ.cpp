#include "client/messageq/MessageQ.h"

#include <memory>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/chat/ChatCallList.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/peer/PeerRef.h"
#include "client/pool/DLPool.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "client/share/HashThread.h"
#include "client/upload/UploadPool.h"
#include "client/users/FriendList.h"
#include "framework/IPPort.h"
#include "framework/Search.h"
#include "framework/UIInterface.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

MessageQ messageQ;

namespace {

bool carriesSearch(MessageCode code) {
    return code == msgSearch || code == msgSearchAlternate || code == msgExtendSearch ||
           code == msgExtendSearchAlternate;
}

// Pause, resume and cancel: the poster took a reference on the download for
// the message, so that a download removed from the pool before the message
// runs is still there when it does.
bool carriesDownload(MessageCode code) {
    return code == msgPause || code == msgResume || code == msgCancel;
}

}  // namespace

MessageQ::MessageQ() = default;

MessageQ::~MessageQ() {
    while (void* m = queue.removeAt(0)) {
        Message* message = static_cast<Message*>(m);
        // An offer of a peer that never ran gives its reference back.
        if (message->code == msgOfferPeer)
            PeerRef::adopt(static_cast<Peer*>(message->data)).reset();
        delete message;
    }
}

void MessageQ::start() {
    readClock(&lastIdle);
    Thread::start();
}

void MessageQ::readClock(zq_time* now) {
    now->now();
}

void MessageQ::pause(int ms) {
    zq_milli_sleep(ms);
}

void MessageQ::post(MessageCode code, void* data, bool front) {
    Message* m = new Message{code, data};
    if (front) {
        queue.addFirst(m);
    } else {
        queue.add(m);
    }
}

bool MessageQ::process() {
    Message* m = static_cast<Message*>(queue.first());
    if (!m)
        return false;
    // The message stays at the head while it runs, so one posted at the front
    // meanwhile goes before it; it is removed by identity afterwards.
    try {
        dispatch(m->code, m->data);
    } catch (const zq_err& e) {
        // One bad message must not end the client without saving: it is
        // dropped and the queue goes on.
        globalUI->debug("*** Exception in MessageQ::process %d : %s\n", m->code,
                        e.message() ? e.message() : "");
    }
    // The message's reference to a search or a download is given back
    // whether or not the work succeeded, and only here.
    if (carriesSearch(m->code) && m->data)
        static_cast<Search*>(m->data)->release();
    if (carriesDownload(m->code) && m->data)
        static_cast<Download*>(m->data)->release();
    queue.remove(m);
    delete m;
    return true;
}

void MessageQ::dispatch(MessageCode code, void* data) {
    if (!dispatchServer(code, data) && !dispatchDownload(code, data) &&
        !dispatchShared(code, data) && !dispatchOther(code, data))
        globalUI->print("ERROR: Unknown message in Process\n");
}

bool MessageQ::dispatchServer(MessageCode code, void* data) {
    switch (code) {
        case msgConnect:
            serverManager.connectTo(static_cast<IPPort*>(data));
            return true;
        case msgDisconnect:
            serverManager.disconnect();
            return true;
        case msgConnectNext:
            serverManager.connectNextLocked();
            return true;
        case msgSearch:
        case msgSearchAlternate:
            serverManager.search(static_cast<Search*>(data), code == msgSearch);
            return true;
        case msgMoreResults:
            serverManager.moreResults();
            return true;
        case msgExtendSearch:
        case msgExtendSearchAlternate:
            serverManager.searchNextServer(static_cast<Search*>(data), code == msgExtendSearch);
            return true;
        case msgMergeServerList: {
            std::unique_ptr<zq_str> path(static_cast<zq_str*>(data));
            serverManager.addServersFromFile(path ? path->get() : nullptr);
            return true;
        }
        default:
            return false;
    }
}

bool MessageQ::dispatchDownload(MessageCode code, void* data) {
    switch (code) {
        case msgDownload: {
            // Every sender posts a record of its own and the download keeps
            // a copy of it, so the record is freed here, also when the work
            // fails.
            std::unique_ptr<FileMeta> record(static_cast<FileMeta*>(data));
            dlPool.download(record.get());
            return true;
        }
        case msgRemoveDownload:
            dlPool.remove(static_cast<Download*>(data));
            return true;
        case msgPause:
            if (data)
                static_cast<Download*>(data)->pause();
            return true;
        case msgResume:
            if (data)
                static_cast<Download*>(data)->resume();
            return true;
        case msgCancel:
            if (data)
                static_cast<Download*>(data)->cancel();
            return true;
        case msgAllocateDisk:
            dlPool.allocateDisk();
            return true;
        case msgOfferPeer: {
            // The poster's reference; the offer gives up on a link that went.
            PeerRef peer = PeerRef::adopt(static_cast<Peer*>(data));
            if (peer)
                dlPool.offerPeer(peer.get());
            return true;
        }
        default:
            return false;
    }
}

bool MessageQ::dispatchShared(MessageCode code, void* data) {
    switch (code) {
        case msgRescan: {
            LL* dirs = new LL();
            clientApp.getSharedDirs(dirs);
            hashThread.setDirs(dirs);
            return true;
        }
        case msgPublish:
            clientApp.publish();
            return true;
        case msgAddShared:
            clientApp.addShared(static_cast<FileMeta*>(data));
            return true;
        default:
            return false;
    }
}

bool MessageQ::dispatchOther(MessageCode code, void* data) {
    switch (code) {
        case msgLoad:
            clientApp.load();
            return true;
        case msgSave:
            clientApp.save();
            return true;
        case msgAskFileList:
            friendList.askFileList(static_cast<UserMeta*>(data));
            return true;
        case msgOpenCall: {
            ChatCall* call = chatCallList.getOrOpen(static_cast<UserMeta*>(data));
            if (call != nullptr && globalCoreUI)
                globalCoreUI->callChanged(call);
            return true;
        }
        case msgReloadFilter:
            clientApp.searchFilter.load(preferences.getFiltersPath());
            return true;
        default:
            return false;
    }
}

void MessageQ::idleTick(int elapsedMs) {
    uploadPool.tick(elapsedMs);
    serverManager.tick(elapsedMs);
}

bool MessageQ::wantsAutoConnect() {
    return preferences.autoConnect != 0 && serverManager.getCurrent() == nullptr;
}

void MessageQ::idlePass() {
    zq_time now(0, 0);
    readClock(&now);
    int elapsed = milli_diff(now, lastIdle);
    lastIdle = now;
    if (autoConnectCountdown > 0)
        autoConnectCountdown -= elapsed;
    idleTick(elapsed);
    if (autoConnectCountdown <= 0 && wantsAutoConnect()) {
        autoConnectCountdown = autoConnectIntervalMs;
        post(msgConnect, nullptr, false);
    }
}

void MessageQ::run() {
    if (process()) {
        pause(messagePauseMs);
        return;
    }
    idlePass();
    pause(idlePauseMs);
}
