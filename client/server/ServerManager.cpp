/*
 * Decides which index server the client is connected to and sends requests to the others over UDP.
 * A connection attempt fills connectQueue and dials its head; a failed link posts a message for
 * the next one, and a login empties the queue. The server list is pinged from tick, searched from
 * searchNextServer and turned into source timers by buildSourceTimers. connectLock guards the
 * dialling, currentLock the current connection and exServerLock the UDP links. Where locks nest,
 * connectLock is taken before currentLock, and the server list's lock before exServerLock; keep
 * that order.
 */
#include "client/server/ServerManager.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/app/LanguageTexts.h"
#include "client/messageq/MessageQ.h"
#include "client/server/ExServer.h"
#include "client/server/MainServer.h"
#include "client/server/ServerSourceTimer.h"
#include "client/settings/Preferences.h"
#include "framework/ConnectList.h"
#include "framework/IPPort.h"
#include "framework/NetworkGlobals.h"
#include "framework/Search.h"
#include "framework/ServerMeta.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/string/zq_str.h"

ServerManager serverManager;

namespace {
// Work-queue message that tries the next queued server.
// The highest UDP port.
constexpr int kHighestPort = 65535;

// Higher scores first; servers of equal score change places at each sort.
bool scoreFirst(void* a, void* b) {
    // Compared as unsigned 32-bit numbers, so a score with its top bit set ranks above those
    // without it.
    return static_cast<uint32_t>(static_cast<ServerMeta*>(a)->score) >=
           static_cast<uint32_t>(static_cast<ServerMeta*>(b)->score);
}

uint64_t timerKey(uint32_t ip, int port) {
    // The address is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Address 1 and port 4661 give 4294967296 + 4661 = 4294971957, so no two address and port
    // pairs share a key.
    return uint64_t(ip) << 32 | uint32_t(port);
}

void deleteTimers(LL* timers) {
    while (void* value = timers->removeAt(0)) {
        delete static_cast<ServerSourceTimer*>(value);
    }
}
}  // namespace

// Frees the records of servers that were queued but never dialled.
ServerManager::~ServerManager() {
    while (void* value = connectQueue.removeAt(0)) {
        delete static_cast<ServerMeta*>(value);
    }
}

SocketPool* ServerManager::getPool() {
    // A pool set on the manager takes the place of the application's own.
    return socketPool != nullptr ? socketPool : &clientApp.socketPool;
}

void ServerManager::loadServers(const char* path) {
    if (path == nullptr) {
        return;
    }
    // Read to its last byte: the next save writes the list back whole, so
    // records past a count cut short would be lost with the file, which is
    // set aside.
    if (!servers.loadWhole(path))
        keepDamagedListAside(path, "servers");
    servers.lock();
    LLNode* cursor = nullptr;
    LLNode* before = nullptr;
    int dropped = 0;
    while (void* value = LL::iterate(servers.getList(), &cursor)) {
        ServerMeta* server = static_cast<ServerMeta*>(value);
        // No server can be reached at such an address (a 0.x address would
        // dial this host). Every other stored server stays, also beyond the
        // list's cap: the cap keeps new servers out, it never drops saved
        // ones.
        if (!isDialableAddress(server->ip, server->port)) {
            dropped++;
            // before stays on the last entry kept, which lets the current one be unlinked without
            // a second walk. The record is deleted only after it has left the list.
            cursor = servers.getList()->removeNext(before);
            delete server;
            continue;
        }
        // Starting at the full interval makes each server due at the first tick with time elapsed,
        // since tick pings once the timer is above pingInterval.
        server->pingTimer = pingInterval;
        before = cursor;
    }
    servers.unlock();
    if (dropped > 0) {
        globalUI->println(
            "Warning: %s names %d servers at addresses no server can have; they were "
            "dropped.",
            path, dropped);
    }
    serversChanged();
}

bool ServerManager::saveServers(const char* path) {
    return path != nullptr && servers.save(path);
}

void ServerManager::addServersFromFile(const char* path) {
    if (path == nullptr) {
        return;
    }
    ServerList read;
    read.load(path);
    // removeAt hands the record over, so from here it must either join the main list or be
    // deleted. addIfAbsent returns true when it did not take it, and an address that cannot be
    // dialled is never offered to it.
    while (ServerMeta* server = static_cast<ServerMeta*>(read.getList()->removeAt(0))) {
        server->pingTimer = pingInterval;
        if (!isDialableAddress(server->ip, server->port) || servers.addIfAbsent(server)) {
            delete server;
        }
    }
    serversChanged();
}

bool ServerManager::addServer(uint32_t ip, int port) {
    if (!isDialableAddress(ip, port)) {
        return false;
    }
    servers.lock();
    // A known server counts as success and is left alone; going on to addOrUpdate would copy this
    // nearly empty record over the stored name and statistics.
    const bool known = servers.find(ip, port) != nullptr;
    servers.unlock();
    if (known) {
        return true;
    }
    ServerMeta added;
    added.ip = ip;
    added.port = port;
    added.pingTimer = pingInterval;
    // A full list takes no new server.
    if (!servers.addOrUpdate(&added)) {
        return false;
    }
    serversChanged();
    return true;
}

void ServerManager::removeServer(uint32_t ip, int port) {
    servers.lock();
    ServerMeta* server = servers.find(ip, port);
    if (server != nullptr) {
        // Unlinked under the lock and deleted after it, when no walk of the list can reach the
        // record any more. If the server is unknown the pointer is null and the delete does
        // nothing.
        servers.getList()->removeUnlocked(server);
    }
    servers.unlock();
    delete server;
    serversChanged();
}

void ServerManager::setPreference(uint32_t ip, int port, int value) {
    servers.lock();
    if (ServerMeta* server = servers.find(ip, port)) {
        server->setPreference(value);
    }
    servers.unlock();
}

void ServerManager::mergeServer(const ServerMeta* server) {
    if (server == nullptr) {
        return;
    }
    servers.lock();
    ServerMeta* entry = servers.find(server->ip, server->port);
    if (entry != nullptr) {
        // copy replaces the entry's fields, so what the client measured or the user chose is saved
        // first and put back afterwards. The name and other descriptive fields come from the
        // server.
        const int ping = entry->ping;
        const int users = entry->getUsers();
        const int files = entry->getFiles();
        // A server's own description never ranks it or exempts it from
        // removal: the stored preference and history stay.
        const int preference = entry->preference;
        const int history = entry->history;
        const int pingTimer = entry->pingTimer;
        entry->copy(server);
        entry->setPing(ping);
        entry->history = history;
        entry->setPreference(preference);
        entry->pingTimer = pingTimer;
        entry->setUsersFiles(users, files);
    } else if (!servers.isFull()) {
        ServerMeta* added = new ServerMeta();
        added->copy(server);
        added->pingTimer = pingInterval;
        servers.getList()->addUnlocked(added);
    }
    servers.unlock();
    serversChanged();
}

// An unknown server is ignored: an answer never adds an entry.
void ServerManager::setServerStats(uint32_t ip, int port, int ping, int users, int files) {
    servers.lock();
    if (ServerMeta* server = servers.find(ip, port)) {
        server->setPing(ping);
        server->setUsersFiles(users, files);
    }
    servers.unlock();
    // A server that answers may now be asked for sources.
    serversChanged();
}

void ServerManager::tick(int elapsedMs) {
    servers.lock();
    LLNode* cursor = nullptr;
    LLNode* before = nullptr;
    while (void* value = LL::iterate(servers.getList(), &cursor)) {
        ServerMeta* server = static_cast<ServerMeta*>(value);
        if (elapsedMs > 0) {
            // Adds the elapsed time but stops at twice the interval. Comparing before adding keeps
            // the sum from overflowing however long the tick or the wait was.
            server->pingTimer = server->pingTimer > pingInterval * 2 - elapsedMs
                                    ? pingInterval * 2
                                    : server->pingTimer + elapsedMs;
        }
        // pingServer returns false only for a server to be removed, not for one it could not ping;
        // such a server keeps its timer and is tried again at the next tick.
        if (server->pingTimer > pingInterval && !pingServer(server)) {
            cursor = servers.getList()->removeNext(before);
            delete server;
            serversChanged();
            continue;
        }
        before = cursor;
    }
    servers.unlock();

    zq_lock lock(&exServerLock);
    cursor = nullptr;
    before = nullptr;
    while (void* value = LL::iterate(&exServers, &cursor)) {
        ExServer* link = static_cast<ExServer*>(value);
        // Each request sets the idle time back to 0, so only links that have sent nothing for
        // longer than the limit are closed. The link leaves the list before it is closed, so
        // findOrMakeExServer cannot hand it out again.
        if (link->addIdle(elapsedMs) > exServerIdleLimit) {
            cursor = exServers.removeNext(before);
            link->setListed(false);
            link->close();
            continue;
        }
        before = cursor;
    }
}

bool ServerManager::pingServer(ServerMeta* server) {
    // All three conditions are needed for removal: the user's setting, more than maxHistory
    // requests counted, and a preference below high.
    if (preferences.servRemove != 0 && server->history > maxHistory &&
        server->preference != ServerMeta::prefHigh) {
        return false;
    }
    zq_lock lock(&exServerLock);
    if (ExServer* link = findOrMakeExServer(server->ip, server->port)) {
        // The timer and history change only when a request really goes out, so a lack of links
        // does not count against the server. A history other than 0 also keeps buildSourceTimers
        // from giving the server a new timer.
        server->pingTimer = 0;
        server->history++;
        link->sendStatusRequest();
    }
    return true;
}

// Call with exServerLock held; it guards the walk, the count and the add. port is the TCP port, so
// for 4661 the link looked for is the one at 4665, and 65531 is the highest port accepted. Null
// means no link could be had.
ExServer* ServerManager::findOrMakeExServer(uint32_t ip, int port) {
    // Server addresses also come from peers (a low-ID user's server in its
    // hello): none that no server can have is sent a datagram.
    if (!isDialableAddress(ip, port) || port + ExServer::udpPortOffset > kHighestPort) {
        return nullptr;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&exServers, &cursor)) {
        ExServer* link = static_cast<ExServer*>(value);
        if (link->getIp() == ip && link->getPort() == port + ExServer::udpPortOffset) {
            return link;
        }
    }
    SocketPool* pool = getPool();
    // Existing links are found above even when the limit is reached; only new ones are refused.
    // The division drops the fraction: 200 allows 100 links, and 1 allows none.
    const int maxCon = preferences.maxCon;
    // Datagram links do not count against maxCon; their own number is held
    // to half of it.
    if (exServers.count() >= maxCon / 2) {
        return nullptr;
    }
    ExServer* link = new ExServer(ip, port, pool);
    // A link without a socket is deleted before the list or the pool has seen it.
    if (!link->hasSocket()) {
        delete link;
        return nullptr;
    }
    exServers.add(link);
    link->setListed(true);
    pool->add(link);
    return link;
}

void ServerManager::removeExServer(ExServer* server) {
    zq_lock lock(&exServerLock);
    exServers.remove(server);
    server->setListed(false);
}

int ServerManager::exServerCount() {
    zq_lock lock(&exServerLock);
    return exServers.count();
}

void ServerManager::sortServers() {
    servers.getList()->sort(scoreFirst);
}

void ServerManager::emptyQueue() {
    while (void* value = connectQueue.removeAt(0)) {
        delete static_cast<ServerMeta*>(value);
    }
}

void ServerManager::connectTo(IPPort* address) {
    // Takes ownership of the address, which is freed on every way out; null asks for any server
    // from the list.
    std::unique_ptr<IPPort> owned(address);
    // A link the registry refused is deleted only once the connect lock is
    // let go.
    std::unique_ptr<MainServer> refused;
    zq_lock lock(&connectLock);
    if (address == nullptr) {
        connectAny(refused);
        return;
    }
    // No server listens at address 0 or port 0 (as for addServer).
    if (address->ip == 0 || address->port == 0) {
        return;
    }
    // Only one attempt runs at a time; a second request is answered with a message and changes
    // nothing.
    if (connecting) {
        globalUI->println("%s", languageText(44));
        return;
    }
    MainServer* replaced = nullptr;
    {
        zq_lock currentGuard(&currentLock);
        if (current != nullptr) {
            const ServerMeta* record = current->getServer();
            if (record->ip == address->ip && record->port == address->port) {
                globalUI->println("%s", languageText(45));
                return;
            }
            current->close();
            replaced = current;
        }
    }
    if (replaced != nullptr) {
        // serverGone takes currentLock itself, so the guard above must have ended. It only
        // compares the pointer, and having cleared current now, it does nothing when the closed
        // link's destructor calls it later.
        serverGone(replaced);
    }
    emptyQueue();
    ServerMeta* record = new ServerMeta();
    record->ip = address->ip;
    record->port = address->port;
    connectQueue.add(record);
    connectNext(refused);
}

// Called with connectLock held. The queue is refilled from the top of the freshly sorted list, at
// most connectQueueLimit entries, and the first is dialled at once.
void ServerManager::connectAny(std::unique_ptr<MainServer>& refused) {
    {
        zq_lock currentGuard(&currentLock);
        if (current != nullptr) {
            globalUI->println("%s", languageText(47));
            return;
        }
    }
    if (connecting) {
        globalUI->println("%s", languageText(44));
        return;
    }
    emptyQueue();
    sortServers();
    servers.lock();
    LLNode* cursor = nullptr;
    int queued = 0;
    while (void* value = LL::iterate(servers.getList(), &cursor)) {
        if (queued >= connectQueueLimit) {
            break;
        }
        // The queue holds copies, because the list's own records can be deleted while an attempt
        // is still running.
        ServerMeta* copy = new ServerMeta();
        copy->copy(static_cast<ServerMeta*>(value));
        connectQueue.add(copy);
        queued++;
    }
    servers.unlock();
    connectNext(refused);
}

// Called with connectLock held; connectTo, connectAny and connectNextLocked see to that. An empty
// queue ends the attempt. Otherwise the head is dialled, and what happens next depends on the
// link: a login calls stopConnecting, while a failure comes back through connectFailed.
void ServerManager::connectNext(std::unique_ptr<MainServer>& refused) {
    ServerMeta* head = static_cast<ServerMeta*>(connectQueue.removeAt(0));
    if (head == nullptr) {
        connecting = false;
        return;
    }
    zq_str name;
    globalUI->println("%s %s ....", languageText(48), head->getName(&name));
    MainServer* link = new MainServer(head);
    if (connectRegistry.connect(getPool(), link)) {
        connecting = true;
    } else {
        globalUI->println("%s", languageText(49));
        // Set before the link is deleted, so that its destructor does not report a second failure.
        // The caller deletes it after letting connectLock go, because the destructor calls back
        // into the manager.
        link->setRefused();
        refused.reset(link);
    }
    delete head;
}

void ServerManager::connectNextLocked() {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so connectLock
    // is released before the refused link is deleted.
    std::unique_ptr<MainServer> refused;
    zq_lock lock(&connectLock);
    connectNext(refused);
}

void ServerManager::connectFailed(uint32_t ip, int) {
    zq_lock lock(&connectLock);
    // After a login, a disconnect or an emptied queue, a late failure must not start another
    // attempt.
    if (!connecting) {
        return;
    }
    zq_str text;
    globalUI->println("%s: %s", languageText(46), ipToText(ip, text));
    // The next dial is left to the work queue, since this call comes from the destructor of the
    // link that failed.
    messageQ.post(msgConnectNext, nullptr);
}

// Both steps are under connectLock, so no queued server can be dialled between them.
void ServerManager::stopConnecting() {
    zq_lock lock(&connectLock);
    connecting = false;
    emptyQueue();
}

void ServerManager::disconnect() {
    {
        zq_lock currentGuard(&currentLock);
        if (current != nullptr) {
            current->close();
        }
    }
    // Called after currentLock is let go. connectTo takes connectLock first and currentLock
    // second; taking them the other way round here could deadlock.
    stopConnecting();
}

void ServerManager::setCurrent(MainServer* server) {
    {
        zq_lock currentGuard(&currentLock);
        current = server;
    }
    serversChanged();
}

void ServerManager::serverGone(MainServer* server) {
    {
        zq_lock currentGuard(&currentLock);
        // Makes repeated calls harmless and lets a link that was replaced end without disturbing
        // its successor. The lock is released before the interface and the application are told.
        if (server == nullptr || current != server) {
            return;
        }
        current = nullptr;
    }
    serversChanged();
    globalCoreUI->serverDisconnected();
    clientApp.clearPublished();
}

MainServer* ServerManager::getCurrent() {
    zq_lock currentGuard(&currentLock);
    return current;
}

// Copies the address while the lock is held, so the caller needs no pointer to the connection.
// Without a connection, out is left as it was.
bool ServerManager::currentAddress(IPPort* out) {
    zq_lock currentGuard(&currentLock);
    if (current == nullptr) {
        return false;
    }
    out->ip = current->getServer()->ip;
    out->port = current->getServer()->port;
    return true;
}

void ServerManager::search(Search* search, bool flag) {
    if (search != nullptr) {
        // The user's new search replaces the earlier one, also when it
        // cannot be sent: results of the earlier one that come late are no
        // longer taken.
        searchNumber++;
        udpResults = 0;
    }
    zq_lock currentGuard(&currentLock);
    if (current == nullptr) {
        globalUI->println("%s", languageText(43));
        return;
    }
    if (search == nullptr) {
        return;
    }
    if (flag) {
        current->search(search);
    } else {
        current->searchFlagged(search);
    }
    // Extending starts again from the top of the list for each search that was sent.
    extendIndex = 0;
}

bool ServerManager::takeUdpResult() {
    // fetch_add returns the count before this result, so with a limit of 3 the first three calls
    // see 0, 1 and 2 and succeed, and the fourth sees 3 and fails. search sets the count back to
    // 0.
    return udpResults.fetch_add(1) < udpResultLimit;
}

void ServerManager::moreResults() {
    zq_lock currentGuard(&currentLock);
    if (current == nullptr) {
        globalUI->println("%s", languageText(43));
        return;
    }
    current->moreResults();
}

// True says only that there was a connection to pass the list to.
bool ServerManager::publish(FileList* list) {
    zq_lock currentGuard(&currentLock);
    if (current == nullptr) {
        return false;
    }
    current->publish(list);
    return true;
}

void ServerManager::searchNextServer(Search* search, bool flag) {
    IPPort connected;
    if (search == nullptr || !currentAddress(&connected)) {
        return;
    }
    // Held until the request is sent, because next points into the list. exServerLock is taken
    // inside it, the same order as in tick.
    servers.lock();
    ServerMeta* next = nullptr;
    for (;;) {
        // Steps over the connected server, which has had the search already. If that server is at
        // index 0, the first call asks the one at index 1 and leaves extendIndex at 2.
        next = static_cast<ServerMeta*>(servers.getList()->getUnlocked(extendIndex));
        if (next == nullptr || next->ip != connected.ip || next->port != connected.port) {
            break;
        }
        extendIndex++;
    }
    if (next == nullptr) {
        servers.unlock();
        globalUI->println("%s", languageText(50));
        return;
    }
    zq_str name;
    next->getName(&name);
    bool sent = false;
    {
        zq_lock lock(&exServerLock);
        ExServer* link = findOrMakeExServer(next->ip, next->port);
        // Advances even when no link could be made, so the next call moves on and does not stick
        // at the same server.
        extendIndex++;
        if (link != nullptr) {
            globalCoreUI->extendingTo(name.get());
            if (flag) {
                link->sendSearch(search);
            } else {
                link->sendSearchFlagged(search);
            }
            sent = true;
        }
    }
    servers.unlock();
    if (!sent) {
        globalUI->println("%s", languageText(51));
    }
}

// The connected server is asked over TCP and any other over UDP; without a connected server nobody
// is asked. True means that a request was sent, not that sources will come.
bool ServerManager::askSources(IPPort address, const MD4Hash& hash) {
    {
        zq_lock currentGuard(&currentLock);
        if (current == nullptr) {
            return false;
        }
        const ServerMeta* record = current->getServer();
        if (record->ip == address.ip && record->port == address.port) {
            // The server takes requests once it has given the client its
            // ID; until then the timer stays due.
            if (!current->isLoggedIn()) {
                return false;
            }
            current->askSources(hash);
            return true;
        }
    }
    zq_lock lock(&exServerLock);
    ExServer* link = findOrMakeExServer(address.ip, address.port);
    // A server that has not answered its last status request is left alone.
    if (link == nullptr || !link->isAnswered()) {
        return false;
    }
    link->sendGetSources(hash);
    return true;
}

// Follows the same route as askSources, but does not wait for the login or for an answered status
// request.
bool ServerManager::askCallback(uint32_t ip, int port, uint32_t id) {
    {
        zq_lock currentGuard(&currentLock);
        if (current == nullptr) {
            return false;
        }
        const ServerMeta* record = current->getServer();
        if (record->ip == ip && record->port == port) {
            current->askCallback(id);
            return true;
        }
    }
    zq_lock lock(&exServerLock);
    ExServer* link = findOrMakeExServer(ip, port);
    if (link == nullptr) {
        return false;
    }
    link->sendCallbackRequest(id);
    return true;
}

void ServerManager::makeSourceTimers(LL* out) {
    if (out == nullptr) {
        return;
    }
    // There are no earlier timers, so only servers with a history of 0 and the connected one get a
    // timer here.
    buildSourceTimers(nullptr, out, true);
}

void ServerManager::refreshSourceTimers(LL* timers) {
    if (timers == nullptr) {
        return;
    }
    LL fresh;
    // The new timers are built first because their countdowns are read from the old ones, which
    // are deleted right after.
    buildSourceTimers(timers, &fresh, false);
    deleteTimers(timers);
    while (void* value = fresh.removeAt(0)) {
        timers->add(value);
    }
}

// Makes one timer for the connected server and one for each server that qualifies, highest score
// first. A timer that existed in old keeps its countdown. With sortList the shared list itself is
// sorted; without it only the candidates are, so the list keeps its order and extendIndex its
// place.
void ServerManager::buildSourceTimers(LL* old, LL* out, bool sortList) {
    std::unordered_map<uint64_t, int> countdowns;
    if (old != nullptr) {
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(old, &cursor)) {
            const ServerSourceTimer* timer = static_cast<ServerSourceTimer*>(value);
            countdowns[timerKey(timer->address.ip, timer->address.port)] = timer->countdown;
        }
    }
    IPPort connected;
    const bool hasCurrent = currentAddress(&connected);
    if (sortList) {
        sortServers();
    }
    struct Candidate {
        uint32_t ip;
        int port;
        uint32_t score;
    };
    // The candidates are plain values, so the timers can be made after the list's lock is
    // released.
    std::vector<Candidate> others;
    servers.lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(servers.getList(), &cursor)) {
        ServerMeta* server = static_cast<ServerMeta*>(value);
        // Left out here because it is put in front below; otherwise it would get two timers.
        if (hasCurrent && server->ip == connected.ip && server->port == connected.port) {
            continue;
        }
        // A server with a status request unanswered gets no new timer until
        // it answers (the answer changes the epoch, and the timers follow);
        // one that has a timer keeps it with its countdown, so that no
        // server is asked twice in 20 minutes for its ping cycle's sake (it
        // is not asked while its status request is open).
        if (server->history == 0 ||
            countdowns.find(timerKey(server->ip, server->port)) != countdowns.end()) {
            others.push_back({server->ip, server->port, static_cast<uint32_t>(server->score)});
        }
    }
    servers.unlock();
    if (!sortList) {
        // A strict comparison, as stable_sort requires; servers of equal score stay in list order.
        std::stable_sort(others.begin(), others.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    }
    auto make = [&countdowns](uint32_t ip, int port) {
        ServerSourceTimer* timer = new ServerSourceTimer(ip, port);
        const auto kept = countdowns.find(timerKey(ip, port));
        if (kept != countdowns.end()) {
            timer->countdown = kept->second;
        }
        return timer;
    };
    // The connected server is asked first whatever its history, also when
    // the user connected to an address the list does not hold.
    if (hasCurrent) {
        out->add(make(connected.ip, connected.port));
    }
    for (const Candidate& server : others) {
        out->add(make(server.ip, server.port));
    }
}
