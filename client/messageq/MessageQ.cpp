#include "client/messageq/MessageQ.h"

#include <memory>

#include "client/chat/ChatCallList.h"
#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/users/FriendList.h"
#include "client/share/HashThread.h"
#include "client/peer/PeerRef.h"
#include "client/settings/Preferences.h"
#include "client/server/ServerManager.h"
#include "client/upload/UploadPool.h"
#include "framework/IPPort.h"
#include "framework/Search.h"
#include "framework/UIInterface.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

MessageQ messageQ;

namespace {

bool carriesSearch(int code) {
    return code == 5 || code == 6 || code == 8 || code == 9;
}

// Pause, resume and cancel: the poster took a reference on the download for
// the message, so that a download removed from the pool before the message
// runs is still there when it does.
bool carriesDownload(int code) {
    return code == 12 || code == 13 || code == 14;
}

}  // namespace

MessageQ::MessageQ() = default;

MessageQ::~MessageQ() {
    while (void* m = queue.removeAt(0)) {
        Message* message = static_cast<Message*>(m);
        // An offer of a peer that never ran gives its reference back.
        if (message->code == 25)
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

void MessageQ::post(int code, void* data, bool front) {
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

void MessageQ::dispatch(int code, void* data) {
    switch (code) {
        case 0:
            clientApp.load();
            break;
        case 1:
            clientApp.save();
            break;
        case 2:
            serverManager.connectTo(static_cast<IPPort*>(data));
            break;
        case 3:
            serverManager.disconnect();
            break;
        case 4:
            serverManager.connectNextLocked();
            break;
        case 5:
        case 6:
            serverManager.search(static_cast<Search*>(data), code == 5);
            break;
        case 7:
            serverManager.moreResults();
            break;
        case 8:
        case 9:
            serverManager.searchNextServer(static_cast<Search*>(data), code == 8);
            break;
        case 10: {
            // Every sender posts a record of its own and the download keeps
            // a copy of it, so the record is freed here, also when the work
            // fails.
            std::unique_ptr<FileMeta> record(static_cast<FileMeta*>(data));
            dlPool.download(record.get());
            break;
        }
        case 11:
            dlPool.remove(static_cast<Download*>(data));
            break;
        case 12:
            if (data)
                static_cast<Download*>(data)->pause();
            break;
        case 13:
            if (data)
                static_cast<Download*>(data)->resume();
            break;
        case 14:
            if (data)
                static_cast<Download*>(data)->cancel();
            break;
        case 16: {
            LL* dirs = new LL();
            clientApp.getSharedDirs(dirs);
            hashThread.setDirs(dirs);
            break;
        }
        case 17:
            clientApp.publish();
            break;
        case 18:
            clientApp.addShared(static_cast<FileMeta*>(data));
            break;
        case 20:
            friendList.askFileList(static_cast<UserMeta*>(data));
            break;
        case 22: {
            ChatCall* call = chatCallList.getOrOpen(static_cast<UserMeta*>(data));
            if (call != nullptr && globalCoreUI)
                globalCoreUI->callChanged(call);
            break;
        }
        case 24:
            dlPool.allocateDisk();
            break;
        case 25: {
            // The poster's reference; the offer gives up on a link that went.
            PeerRef peer = PeerRef::adopt(static_cast<Peer*>(data));
            if (peer)
                dlPool.offerPeer(peer.get());
            break;
        }
        case 26:
            clientApp.searchFilter.load(preferences.getFiltersPath());
            break;
        case 27: {
            zq_str* path = static_cast<zq_str*>(data);
            try {
                serverManager.addServersFromFile(path ? path->get() : nullptr);
            } catch (...) {
                delete path;
                throw;
            }
            delete path;
            break;
        }
        default:
            globalUI->print("ERROR: Unknown message in Process\n");
            break;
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
        post(2, nullptr, false);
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
