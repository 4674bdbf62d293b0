#include "client/app/ClientApp.h"

#include <cstdio>

#include "client/app/CoreUIInterface.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/peer/PeerDoor.h"
#include "client/pool/DLPool.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "client/share/HashThread.h"
#include "client/upload/UploadPool.h"
#include "client/users/FriendList.h"
#include "framework/NetworkGlobals.h"
#include "framework/SN_StrTagCompare.h"
#include "framework/Search.h"
#include "framework/SearchNode.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "framework/Worker.h"
#include "importers/ImporterList.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/init/zq_init.h"
#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

ClientApp clientApp;

namespace {

// The client's threads run at this priority.
constexpr int threadPriority = 3;
// How long the peer listener may take to open through the protocol.
constexpr int listenTimeoutMs = 500;

}  // namespace

ClientApp::ClientApp() = default;

ClientApp::~ClientApp() {
    while (void* worker = workers.removeAt(0))
        delete static_cast<Worker*>(worker);
    knownFiles.deleteAll();
    publishedFiles.deleteAll();
    zq_lock guard(&searchLock);
    if (currentSearch != nullptr)
        currentSearch->release();
}

void ClientApp::start() {
    preferences.load();
    // What saves interrupted before their rename left beside the state
    // files; removed before any thread could be saving.
    zq_remove_save_temporaries({preferences.getPrefPath(), preferences.getKnownPath(),
                                preferences.getServerPath(), preferences.getFriendPath(),
                                preferences.getSharePath(), preferences.getFiltersPath()});
    programStartTime.now();
    installProtocol(&globalProtocol, preferences.getProxy());
    zq_make_directory(preferences.getIncomingDir().get());
    zq_make_directory(preferences.getTempDir().get());
    importerList.registerImporters();
    serverManager.loadServers(preferences.getServerPath());
    socketPool.start();
    socketPool.setPriority(threadPriority);
    for (int i = 0; i < preferences.workerCount; i++) {
        Worker* worker = new Worker(&socketPool);
        worker->start();
        worker->setPriority(threadPriority);
        workers.add(worker);
    }
    listen(preferences.getProxy(), listenTimeoutMs);
    dlPool.start();
    dlPool.setPriority(threadPriority);
    messageQ.start();
    messageQ.setPriority(threadPriority);
}

void ClientApp::listen(const zq_proxy_settings* settings, int timeoutMs) {
    preferences.setProxy(settings);
    // setProxy replaced the settings by its own copy (settings may have been
    // the old one, now freed), so only that copy is looked at from here on.
    const zq_proxy_settings* installed = preferences.getProxy();
    if (installed != nullptr && installed->type != 0)
        return;
    if (peerDoor == nullptr)
        new PeerDoor(&socketPool, preferences.port);  // the socket loop owns it
    peerDoor->listen(timeoutMs);
}

void ClientApp::stop() {
    LLNode* cursor = nullptr;
    while (void* worker = LL::iterate(&workers, &cursor))
        static_cast<Worker*>(worker)->stop();
    socketPool.stop();
    // The work queue stops first: a rescan it still ran would start the
    // hashing thread again while the lists are being saved.
    messageQ.stop();
    // A client told to stop at once may stop its work queue before the
    // queued load ran: the lists are loaded now, so that the save below
    // writes them back instead of empty ones over the saved files.
    if (!loadBegun)
        load();
    hashThread.stop();
    hashThread.dropChecks();
    partialList.clear();
    dlPool.stop();
    dlPool.stopAll();
    uploadPool.clear();
    save();
    socketPool.deleteAll();
    zq_uninit();
}

void ClientApp::load() {
    loadBegun = true;
    searchFilter.load(preferences.getFiltersPath());
    shareList.load();
    // A list that breaks off while being read is dropped with a line, and
    // loading goes on with the next one; one that is there but did not read
    // whole (a record cut short, or bytes after the records its count
    // claims) keeps what was read and is set aside. The records read so far are the
    // list's own and nobody else holds them yet, so they are freed.
    try {
        if (!friendList.loadWhole(preferences.getFriendPath()))
            keepDamagedListAside(preferences.getFriendPath(), "records");
    } catch (const zq_err&) {
        globalUI->print("Error loading: %s", preferences.getFriendPath());
        friendList.deleteAll();
    }
    try {
        if (!knownFiles.loadWhole(preferences.getKnownPath()))
            keepDamagedListAside(preferences.getKnownPath(), "records");
    } catch (const zq_err&) {
        globalUI->print("Error loading: %s", preferences.getKnownPath());
        knownFiles.deleteAll();
    }
    try {
        partialList.load(preferences.getTempDir().get());
    } catch (const zq_err&) {
        globalUI->print("Error loading: %s", preferences.getPartsPath());
        partialList.deleteAll();
    }
    partialList.resumeAll();
    LL* dirs = new LL();
    shareList.copyTo(dirs);
    hashThread.setDirs(dirs);
    globalCoreUI->loadFinished();
    loadDone = true;
}

void ClientApp::waitUntilLoaded() {
    while (!loadDone.load())
        zq_milli_sleep(10);
}

void ClientApp::save() {
    friendList.save(preferences.getFriendPath());
    knownFiles.save(preferences.getKnownPath());
    serverManager.saveServers(preferences.getServerPath());
    partialList.save(preferences.getTempDir().get());
    preferences.save();
    shareList.save();
}

void ClientApp::clearPublished() {
    publishedFiles.deleteAll();
}

void ClientApp::publish() {
    if (serverManager.getCurrent() == nullptr || !hashThread.isDone())
        return;
    FileList offer;
    sharedFiles.lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(sharedFiles.getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        if (publishedFiles.find(record->hash) != nullptr)
            continue;
        offer.add(record);
        publishedFiles.add(new FileMeta(record));
    }
    // Sent through the server manager, which holds its current link for the
    // send: the link may go away on the socket-loop thread meanwhile. Files
    // that reached no server are not counted as offered.
    const bool sent = serverManager.publish(&offer);
    sharedFiles.unlock();
    offer.clear();
    if (!sent)
        clearPublished();
}

void ClientApp::addShared(FileMeta* file) {
    if (file == nullptr)
        return;
    sharedFiles.add(file);
    // A file already known (a resumed download, a rescan) is not listed twice.
    knownFiles.addIfNew(file);
    if (serverManager.getCurrent() != nullptr) {
        FileList one;
        one.add(file);
        serverManager.publish(&one);
        one.clear();
    }
}

void ClientApp::gotSearchResult(FileMeta* result) {
    if (result == nullptr)
        return;
    if (searchFilter.matches(result)) {
        delete result;
        return;
    }
    globalCoreUI->addSearchResult(result);
}

void ClientApp::gotSearchResults(FileList* results, bool more) {
    if (results == nullptr)
        return;
    searchFilter.filterList(results);
    globalCoreUI->searchResults(results, more);
}

void ClientApp::gotUserList(UserList*) {}

void ClientApp::setSharedDirs(LL* list) {
    shareList.replace(list);
    sharedFiles.clear();
    dlPool.shareAllPartials();
    messageQ.post(msgRescan, nullptr);
}

void ClientApp::getSharedDirs(LL* list) {
    shareList.copyTo(list);
}

void ClientApp::findCollections(MetaList* result) {
    Search* collections = new Search();
    collections->addRef();
    collections->add(new SN_StrTagCompare(SpecialTagTable[ST_TYPE].code, "Col"), SEARCH_AND);
    sharedFiles.search(collections, result, 0);
    collections->release();
}

void ClientApp::search(Search* search) {
    if (search == nullptr)
        return;
    Search* replaced = nullptr;
    {
        zq_lock guard(&searchLock);
        replaced = currentSearch;
        currentSearch = search;
        // One reference kept here, one for the message.
        search->addRef();
        search->addRef();
    }
    if (replaced != nullptr)
        replaced->release();
    messageQ.post(search->isAlternate() ? msgSearchAlternate : msgSearch, search);
}

bool ClientApp::extendSearch() {
    Search* extended = nullptr;
    {
        // The message's reference is taken under the lock: a search started
        // meanwhile on another thread cannot free this one before it.
        zq_lock guard(&searchLock);
        if (currentSearch == nullptr)
            return false;
        extended = currentSearch;
        extended->addRef();
    }
    messageQ.post(extended->isAlternate() ? msgExtendSearchAlternate : msgExtendSearch, extended);
    return true;
}

void installProtocol(zq_protocol** slot, const zq_proxy_settings* settings) {
    delete *slot;
    *slot = nullptr;
    // The protocol keeps its own deep copy of the settings.
    *slot = zq_create_tcpip_protocol(settings).release();
}
