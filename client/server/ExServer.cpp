#include "client/server/ExServer.h"

#include <climits>
#include <cstring>
#include <memory>

#include "client/app/ClientApp.h"
#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/users/FriendList.h"
#include "client/settings/Preferences.h"
#include "client/server/ServerManager.h"
#include "client/upload/UploadPool.h"
#include "client/users/UserMeta.h"
#include "framework/MD4Hash.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/Search.h"
#include "framework/UDPPacket.h"
#include "framework/UIInterface.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

namespace {
// One source entry: u32 client ID, u16 port.
constexpr int kEntrySize = 6;

int msSinceStart() {
    zq_time now;
    now.now();
    return milli_diff(now, programStartTime);
}

// The clock by which answers are timed against their requests.
int answerClock() {
    return msSinceStart() + ExServer::clockSkewMs.load();
}

bool withinWindow(int at, int now) {
    return now - at <= ExServer::answerWindowMs;
}

// Forgets the requests whose answer window has passed.
template <typename List>
void dropExpired(List& requests, int now) {
    std::erase_if(requests, [now](const auto& asked) { return !withinWindow(asked.at, now); });
}
}  // namespace

std::atomic<int> ExServer::clockSkewMs{0};

ExServer::ExServer(uint32_t ip, int port, SocketPool* pool)
    : UDPConnection(pool, ip, port + udpPortOffset) {}

ExServer::~ExServer() {
    if (listed) {
        serverManager.removeExServer(this);
    }
}

void ExServer::destroy() {
    serverManager.removeExServer(this);
    UDPConnection::destroy();
}

int ExServer::addIdle(int ms) {
    if (ms > 0) {
        idle = idle > INT_MAX - ms ? INT_MAX : idle + ms;
    }
    return idle;
}

void ExServer::sendStatusRequest() {
    idle = 0;
    answered = false;
    const uint32_t time = static_cast<uint32_t>(msSinceStart());
    {
        zq_lock guard(&askedLock);
        statusOpen = true;
        statusTime = time;
        statusAt = answerClock();
    }
    UDPPacket* packet = new UDPPacket(5);
    packet->getPayload().write_8(opStatusRequest);
    packet->getPayload().write_32(time);
    send(packet);
}

void ExServer::sendTree(Search* search, int opcode) {
    if (search == nullptr) {
        return;
    }
    const int n = search->size() + 1;
    idle = 0;
    {
        zq_lock guard(&askedLock);
        searchOpen = true;
        searchAt = answerClock();
        searchNumber = serverManager.currentSearchNumber();
    }
    UDPPacket* packet = new UDPPacket(n);
    packet->getPayload().write_8(static_cast<uint8_t>(opcode));
    search->toNetwork(&packet->getPayload());
    send(packet);
}

void ExServer::sendSearch(Search* search) {
    sendTree(search, opSearch);
}

void ExServer::sendSearchFlagged(Search* search) {
    sendTree(search, opSearchFlagged);
}

void ExServer::sendGetSources(const MD4Hash& hash) {
    idle = 0;
    {
        zq_lock guard(&askedLock);
        const int now = answerClock();
        dropExpired(sourceRequests, now);
        std::erase_if(sourceRequests, [&hash](const Asked<MD4Hash>& a) { return a.what == hash; });
        sourceRequests.push_back({hash, now});
    }
    UDPPacket* packet = new UDPPacket(17);
    packet->getPayload().write_8(opGetSources);
    packet->getPayload().write(hash.bytes, sizeof hash.bytes);
    send(packet);
}

void ExServer::sendCallbackRequest(uint32_t id) {
    idle = 0;
    {
        zq_lock guard(&askedLock);
        const int now = answerClock();
        dropExpired(callbackRequests, now);
        std::erase_if(callbackRequests, [id](const Asked<uint32_t>& a) { return a.what == id; });
        callbackRequests.push_back({id, now});
    }
    UDPPacket* packet = new UDPPacket(11);
    packet->getPayload().write_8(opCallbackRequest);
    packet->getPayload().write_32(preferences.getClientID());
    packet->getPayload().write_16(static_cast<uint16_t>(preferences.port.load()));
    packet->getPayload().write_32(id);
    send(packet);
}

void ExServer::processDatagram() {
    if (receive.read_8() != Packet::kMarker) {
        unasked(-1);
        return;
    }
    const int opcode = receive.read_8();
    try {
        handle(opcode);
    } catch (zq_err&) {
        // Nothing of a datagram cut short is used; the link stays.
        zq_str address;
        globalUI->println("Damaged datagram %d from server %s, dropped.", opcode,
                          ipToText(ip, address));
    }
}

void ExServer::handle(int opcode) {
    switch (opcode) {
        case opStatusAnswer: {
            const uint32_t sent = receive.read_32();
            const int users = static_cast<int32_t>(receive.read_32());
            const int files = static_cast<int32_t>(receive.read_32());
            if (!statusAsked(sent)) {
                unasked(opcode);
                break;
            }
            answered = true;
            // The server echoes our own send time; a forged one must not
            // overflow the difference (the score clamps what comes out).
            const int ping = static_cast<int32_t>(static_cast<uint32_t>(msSinceStart()) - sent);
            serverManager.setServerStats(ip, getServerPort(), ping, users, files);
            break;
        }
        case opSearchResult: {
            if (!searchAsked()) {
                unasked(opcode);
                break;
            }
            std::unique_ptr<FileMeta> result(new FileMeta());
            if (!result->fromNetwork(&receive)) {
                break;
            }
            if (!serverManager.takeUdpResult()) {
                zq_str address;
                globalUI->debug("ExServer: result from %s beyond the %d of one search dropped\n",
                                ipToText(ip, address), ServerManager::udpResultLimit);
                break;
            }
            clientApp.gotSearchResult(result.release());
            break;
        }
        case opSources:
            gotSources();
            break;
        case opCallbackFailed: {
            const uint32_t id = receive.read_32();
            if (!callbackAsked(id)) {
                unasked(opcode);
                break;
            }
            dlPool.callbackFailed(ip, id);
            friendList.callbackFailed(ip, id);
            uploadPool.callbackFailed(ip, id);
            break;
        }
        default:
            globalUI->debug("ExServer Unknown Msg: %d\n", opcode);
            break;
    }
}

void ExServer::gotSources() {
    // A hash cut short at the end of the datagram counts as zeros.
    MD4Hash hash;
    std::memset(hash.bytes, 0, sizeof hash.bytes);
    const int got = receive.read(hash.bytes, sizeof hash.bytes);
    (void)got;
    if (!sourcesAsked(hash)) {
        unasked(opSources);
        return;
    }
    Download* download = dlPool.find(hash);
    if (download == nullptr) {
        return;
    }
    std::unique_ptr<Download, void (*)(Download*)> held(download,
                                                        [](Download* d) { d->release(); });
    const int n = receive.read_8();
    // Every entry is checked to be there before any is used.
    if (n * kEntrySize > receive.size() - receive.tell()) {
        throw zq_err(zq_str("sources cut short"));
    }
    for (int i = 0; i < n; i++) {
        UserMeta source;
        source.serverIp = ip;
        source.serverPort = static_cast<uint16_t>(getServerPort());
        source.clientId = receive.read_32();
        source.port = receive.read_16();
        download->addSource(&source);
    }
}

bool ExServer::statusAsked(uint32_t echoed) {
    zq_lock guard(&askedLock);
    // One answer per request, carrying the time that request sent.
    if (!statusOpen || echoed != statusTime || !withinWindow(statusAt, answerClock())) {
        return false;
    }
    statusOpen = false;
    return true;
}

bool ExServer::searchAsked() {
    zq_lock guard(&askedLock);
    // A search sends back one datagram per result, all within the window of
    // the search they answer; a newer search of the user ends the old one.
    return searchOpen && searchNumber == serverManager.currentSearchNumber() &&
           withinWindow(searchAt, answerClock());
}

bool ExServer::sourcesAsked(const MD4Hash& hash) {
    zq_lock guard(&askedLock);
    const int now = answerClock();
    for (const Asked<MD4Hash>& asked : sourceRequests) {
        if (asked.what == hash && withinWindow(asked.at, now)) {
            return true;
        }
    }
    return false;
}

bool ExServer::callbackAsked(uint32_t id) {
    zq_lock guard(&askedLock);
    const int now = answerClock();
    for (const Asked<uint32_t>& asked : callbackRequests) {
        if (asked.what == id && withinWindow(asked.at, now)) {
            return true;
        }
    }
    return false;
}

void ExServer::unasked(int opcode) {
    zq_str address;
    if (opcode < 0) {
        globalUI->debug("ExServer: datagram without its marker from %s:%d dropped\n",
                        ipToText(ip, address), port);
        return;
    }
    globalUI->debug("ExServer: unasked datagram %d from %s:%d dropped\n", opcode,
                    ipToText(ip, address), port);
}
