// ClientApp: the client itself. It owns the file lists, the worker threads,
// the socket loop, the search-result filter, the shared directories and the
// descriptions of unfinished downloads, and knows the order in which the
// client starts, loads its saved state, saves it and stops. It also carries
// the client-wide searching and sharing operations that the console, the
// remote controller, the index-server link and the hashing thread call.
#pragma once

#include <atomic>

#include "client/files/FileList.h"
#include "client/partial/PartialList.h"
#include "client/socketloop/STSocketPool.h"
#include "client/share/SearchFilter.h"
#include "client/share/ShareList.h"
#include "framework/containers/LL.h"
#include "zqmin/threads/zq_lock.h"

class FileMeta;
class MetaList;
class Search;
class UserList;
class zq_protocol;
struct zq_proxy_settings;

class ClientApp {
public:
    ClientApp();
    // Deletes the workers, the known records and the published copies, and
    // releases the current search.
    virtual ~ClientApp();
    ClientApp(const ClientApp&) = delete;
    ClientApp& operator=(const ClientApp&) = delete;

    // Main thread, once: preferences, protocol, directories, importers,
    // server list, then the socket loop, the workers, the peer listener, the
    // download pool and the work queue.
    void start();
    // Main thread, once, after the read-eval loop: every thread stopped, the
    // downloads' descriptions and the lists saved, the connections deleted,
    // the base library torn down.
    void stop();
    // Work-queue message 0: loads the saved lists and starts hashing.
    void load();
    // Work-queue message 1 and the client's stop: saves every list.
    void save();
    // Opens the peer listener unless a proxy is in use.
    void listen(const zq_proxy_settings* settings, int timeoutMs);
    // The server connection ended: forgets what was offered to it.
    void clearPublished();
    // Work-queue message 17: offers the not yet published shared files.
    void publish();
    // One result of an extended search; taken over.
    void gotSearchResult(FileMeta* result);
    // A result list from the connected server; taken over.
    void gotSearchResults(FileList* results, bool more);
    // A user list from the server: nothing to do.
    void gotUserList(UserList* users);
    // Replaces the shared directories by the names (zq_str*) of list.
    void setSharedDirs(LL* list);
    // Appends a copy (zq_str*) of each shared-directory name to list.
    void getSharedDirs(LL* list);
    // Work-queue message 18 and the partial-file code: shares one hashed file.
    void addShared(FileMeta* file);
    // Appends every shared record whose Type is "Col" to result.
    void findCollections(MetaList* result);
    // Makes search current and sends it (console "s").
    void search(Search* search);
    // Sends the current search to the next server; false without one.
    bool extendSearch();
    // Whether load has run to its end.
    bool isLoaded() const { return loadDone.load(); }
    // Waits until load has run to its end (main thread, before the
    // start-up arguments run).
    void waitUntilLoaded();

    // Every file the client has hashed ("known.met"); the client owns them.
    FileList knownFiles;
    // The files shared now: records of knownFiles and of partial downloads.
    FileList sharedFiles;
    // Copies of the records already offered to the connected server, owned.
    FileList publishedFiles;
    // Worker* on socketPool, owned.
    LL workers;
    // The last search started, one reference held; changed and read only
    // under searchLock: the console's and the remote controller's lines start
    // and extend searches on two threads.
    Search* currentSearch = nullptr;
    SearchFilter searchFilter;
    STSocketPool socketPool;
    ShareList shareList;
    PartialList partialList;

private:
    // Set when load begins (work-queue thread), read by stop (main thread).
    std::atomic<bool> loadBegun{false};
    // Set when load has ended, read by the main thread.
    std::atomic<bool> loadDone{false};
    // Guards currentSearch. A leaf: nothing else is locked while it is held.
    zq_mutex searchLock;
};

extern ClientApp clientApp;

// Replaces the protocol object in slot by a new one for the proxy settings
// (a direct one without settings).
void installProtocol(zq_protocol** slot, const zq_proxy_settings* settings);
