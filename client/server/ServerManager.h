// The server manager: every known index server (the server list, stored in
// "server.met"), the connection to one of them, the UDP links that keep every
// known server's status fresh and carry extended searches, source and
// callback requests to the others, and the source timers of the downloads.
//
// Locks, always taken in this order: the connect lock, the server list's
// lock, the ExServer lock. The current-server lock is taken last of all and
// held only around a use of the current server, never while another lock of
// the manager is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/server/ServerList.h"
#include "framework/IPPort.h"
#include "framework/containers/LL.h"
#include "zqmin/threads/zq_lock.h"

class ExServer;
class FileList;
class MD4Hash;
class MainServer;
class Search;
class ServerMeta;
class SocketPool;

class ServerManager {
public:
    // A server is sent a status request this often.
    static constexpr int pingInterval = 1800000;
    // A link that has sent nothing for this long is closed.
    static constexpr int exServerIdleLimit = 35000;
    // The most servers one connect attempt goes through.
    static constexpr int connectQueueLimit = 6000;
    // Unanswered status requests after which a server may be dropped.
    static constexpr int maxHistory = 5;
    // The most results one search takes from UDP answers: other servers
    // send one datagram per result, as many as they like.
    static constexpr int udpResultLimit = 1000;

    ServerManager() = default;
    // Deletes every server record and every queued record.
    ~ServerManager();
    ServerManager(const ServerManager&) = delete;
    ServerManager& operator=(const ServerManager&) = delete;

    // Reads the server list from path (the client's start); every server is
    // due for a status request at the first tick. A damaged file keeps the
    // servers read before the damage and is renamed to path + ".bad".
    // Servers at addresses no server can have are dropped with a warning;
    // every other stored server is kept, even past the list's cap (which
    // then refuses any new one).
    void loadServers(const char* path);
    // Writes the server list to path (the client's save).
    bool saveServers(const char* path);
    // Work-queue message 27: adds the servers of another server-list file
    // that are not known yet.
    void addServersFromFile(const char* path);
    // False for an address or port of 0; otherwise true, the server being
    // added when it is not known.
    bool addServer(uint32_t ip, int port);
    void removeServer(uint32_t ip, int port);
    void setPreference(uint32_t ip, int port, int value);
    // A server's own description (server stays the caller's): replaces the
    // stored entry but keeps its ping, its user and file counts, and the
    // preference and history only the user and this client set.
    void mergeServer(const ServerMeta* server);
    // A status answer: ping (clearing the history), users and files.
    void setServerStats(uint32_t ip, int port, int ping, int users, int files);

    // The work queue's idle pass: status requests and idle UDP links.
    void tick(int elapsedMs);

    // Work-queue message 2: connects to address (taken over and freed), or to
    // the best servers when it is null. An address or port of 0 does nothing.
    void connectTo(IPPort* address);
    // Work-queue message 4: tries the next queued server.
    void connectNextLocked();
    // A server link ended before logging in.
    void connectFailed(uint32_t ip, int port);
    // A server link logged in, or the user disconnected: the queue is dropped.
    void stopConnecting();
    // Work-queue message 3.
    void disconnect();
    // A server link's TCP connection is up.
    void setCurrent(MainServer* server);
    // A server link is going away.
    void serverGone(MainServer* server);
    // The connected or logging-in server, or null. Only safe to use through
    // the operations below, which hold it alive while they send.
    MainServer* getCurrent();
    // The connected or logging-in server's address, false without one.
    bool currentAddress(IPPort* out);

    // Work-queue messages 5 (flag true) and 6 (flag false). Each search,
    // sent or not, ends the earlier one and starts a new count of UDP results.
    void search(Search* search, bool flag);
    // Which search the UDP links answer now: it changes with each search.
    uint32_t currentSearchNumber() const { return searchNumber.load(); }
    // Counts one UDP result of the current search; false past the limit.
    bool takeUdpResult();
    // Work-queue message 7.
    void moreResults();
    // Work-queue messages 8 (flag true) and 9 (flag false): the search goes to
    // the next server over UDP.
    void searchNextServer(Search* search, bool flag);
    // Offers the files of list to the current server; false without one.
    bool publish(FileList* list);
    // Asks the server at address for the sources of hash; true when sent.
    bool askSources(IPPort address, const MD4Hash& hash);
    // Asks the server at ip and port to have low-ID client id call this
    // client; true when sent.
    bool askCallback(uint32_t ip, int port, uint32_t id);
    // Appends a ServerSourceTimer* (the caller's) for every server to ask:
    // the current server first, then the others that answer, best first.
    void makeSourceTimers(LL* out);
    // Brings a download's timers (ServerSourceTimer*, the caller's) up to
    // the servers to ask now, as makeSourceTimers would make them, besides
    // the listed servers that already have one: a server that keeps its
    // timer keeps its countdown; a server no longer listed loses it.
    void refreshSourceTimers(LL* timers);
    // Changes whenever the servers a download should ask may have changed:
    // a server added, removed or answering, the current server set, logged
    // in or gone. A download compares it to refresh its timers.
    uint32_t sourceTimerEpoch() const { return timerEpoch.load(); }
    void serversChanged() { timerEpoch++; }
    // An ExServer is being destroyed.
    void removeExServer(ExServer* server);

    // The known servers; walk it under its lock.
    ServerList* getServers() { return &servers; }
    // The number of UDP links now open.
    int exServerCount();
    // The socket loop the links join; the client's own when none is set.
    void setSocketPool(SocketPool* pool) { socketPool = pool; }

private:
    SocketPool* getPool();
    void sortServers();
    bool pingServer(ServerMeta* server) ZQ_EXCLUDES(exServerLock);
    ExServer* findOrMakeExServer(uint32_t ip, int port) ZQ_REQUIRES(exServerLock);
    // The timers for the servers to ask now, in order, each taking the
    // countdown of its server's timer in old when there is one. Sorting the
    // list itself is for makeSourceTimers; a refresh orders a copy.
    void buildSourceTimers(LL* old, LL* out, bool sortList);
    void connectAny(std::unique_ptr<MainServer>& refused) ZQ_REQUIRES(connectLock);
    void connectNext(std::unique_ptr<MainServer>& refused) ZQ_REQUIRES(connectLock);
    void emptyQueue() ZQ_REQUIRES(connectLock);

    // Guards connecting and the queue. First of the manager's locks (see the
    // top of this file); under it a connect also takes the connect registry's
    // lock, the work queue's and the user interface's.
    zq_mutex connectLock;
    bool connecting ZQ_GUARDED_BY(connectLock) = false;
    // ServerMeta copies still to be tried, owned.
    LL connectQueue ZQ_GUARDED_BY(connectLock);
    // The position in the server list of the next server for an extended
    // search; work-queue thread.
    std::atomic<int> extendIndex{0};
    // The current search's number and the UDP results it has taken.
    std::atomic<uint32_t> searchNumber{0};
    std::atomic<int> udpResults{0};
    std::atomic<uint32_t> timerEpoch{0};
    // Guards the ExServer list; never held while the connect lock is taken.
    // Taken under the server list's lock (tick, extended search); under it a
    // link's asked lock and outgoing queue, and, when a link opens, the
    // protocol's lock and the socket loop's additions mutex.
    zq_mutex exServerLock;
    // ExServer*, at most one per server; the socket loop owns the objects.
    LL exServers ZQ_GUARDED_BY(exServerLock);
    // Guards current: a link stays alive while it is used under this lock,
    // since its destructor clears the field under it first. The innermost of
    // the manager's locks; also taken under the shared-file list's lock (a
    // publish). Under it a send locks the list it sends and the link's queue.
    zq_mutex currentLock;
    MainServer* current ZQ_GUARDED_BY(currentLock) = nullptr;
    ServerList servers;
    SocketPool* socketPool = nullptr;
};

extern ServerManager serverManager;
