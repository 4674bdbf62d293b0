#include "client/remote/GUIController.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/gaps/GapCounter.h"
#include "client/messageq/MessageQ.h"
#include "client/partial/PartialFile.h"
#include "client/pool/DLPool.h"
#include "client/remote/TcpipUI.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadPool.h"
#include "client/users/FriendList.h"
#include "client/users/UserMeta.h"
#include "framework/IPPort.h"
#include "framework/MD4Hash.h"
#include "framework/MetaList.h"
#include "framework/NetworkGlobals.h"
#include "framework/Packet.h"
#include "framework/Search.h"
#include "framework/Serializable.h"
#include "framework/Servant.h"
#include "framework/ServerMeta.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

#include <unistd.h>

namespace {

// Work-queue messages the commands post.

constexpr int kHashSize = 16;
constexpr uint64_t kMegabyte = 1048576;
// Counts in the status and list records are 16-bit: longer lists are cut.
constexpr int kMaxCount = 0xFFFF;

void writeFloat(zq_file* out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out->write_32(bits);
}

void readHash(zq_file* in, MD4Hash* hash) {
    in->readAll(hash->bytes, kHashSize);
}

// The text with its string form's length; a text too long for the form is
// cut to what the form holds.
int stringSize(const char* text) {
    const int n = text != nullptr ? zq_strlen(text) : 0;
    return 2 + (n < 0xFFFF ? n : 0xFFFE);
}

void writeString(zq_file* out, const char* text) {
    const zq_str copy(text != nullptr ? text : "", 0xFFFE);
    zq_write_string(copy.get(), out);
}

float megabytes(uint64_t bytes) {
    return static_cast<float>(bytes / kMegabyte);
}

// A status frame: the opcode, the number of listed items (none without a
// list, at most kMaxCount) and one record of recordSize bytes for each, written
// by writeRecord(out, index, item) under the list's lock.
template <typename Item, typename WriteRecord>
Packet* statusFrame(int opcode, LLsafe* list, int recordSize, WriteRecord writeRecord) {
    if (list == nullptr) {
        Packet* packet = new Packet(3);
        packet->getPayload().write_8(static_cast<uint8_t>(opcode));
        packet->getPayload().write_16(0);
        return packet;
    }
    list->lock();
    int n = list->countUnlocked();
    if (n > kMaxCount)
        n = kMaxCount;
    Packet* packet = new Packet(3 + recordSize * n);
    zq_file& out = packet->getPayload();
    out.write_8(static_cast<uint8_t>(opcode));
    out.write_16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; i++)
        writeRecord(out, i, static_cast<Item*>(list->getUnlocked(i)));
    list->unlock();
    return packet;
}

// Wipes a secret before its memory is given back.
void wipe(zq_str* text) {
    if (text->get() != nullptr) {
        volatile char* p = text->get();
        for (int i = 0; p[i] != 0; i++)
            p[i] = 0;
    }
}

}  // namespace

GUIController::GUIController(std::unique_ptr<zq_socket> socket, SocketPool* pool, TcpipUI* owner)
    : Connection(std::move(socket), pool), owner(owner), search(new Search()), acceptedAt(nowMs()) {
    search->addRef();
    statusThread.setController(this);
    statusThread.setPeriod(statusPeriodMs);
}

GUIController::~GUIController() {
    if (pendingLogin != nullptr)
        pendingLogin->abandon();
    if (owner != nullptr)
        owner->detachController(this);
    statusThread.stop();
    search->release();
}

void GUIController::doTask(SocketPool* pool) {
    if (pendingLogin != nullptr && pendingLogin->outcome() != LoginRequest::WAITING) {
        zq_lock guard(&mutex);
        finishLogin();
    }
    // Controller traffic is neither throttled nor counted: the budgets are
    // lifted for the step and the counters cleared after it.
    const int savedSend = sendBudget.load();
    const int savedReceive = receiveBudget.load();
    sendBudget = kUnlimitedBudget;
    receiveBudget = kUnlimitedBudget;
    Connection::doTask(pool);
    sendBudget = savedSend;
    receiveBudget = savedReceive;
    bytesSent = 0;
    bytesReceived = 0;
}

void GUIController::post(MessageCode code, void* data) {
    messageQ.post(code, data);
}

CoreUIInterface* GUIController::userInterface() {
    if (owner != nullptr)
        return owner;
    return globalCoreUI;
}

unsigned GUIController::readStringLength(zq_file* file, bool* ok) {
    const unsigned n = file->read_16();
    *ok = n != 0xFFFF && static_cast<int64_t>(n) <= Serializable::bytesLeft(file);
    if (!*ok)
        ZQ_ERROR("read string error");
    return n;
}

void GUIController::readString(zq_file* file, zq_str* out) {
    bool ok = false;
    const unsigned n = readStringLength(file, &ok);
    if (!ok)
        return;
    *out = zq_str(file, static_cast<int>(n));
    // A text with a NUL inside is not the text that was sent: it is read
    // as one that no name, password or command equals.
    if (out->length() != static_cast<int>(n))
        ZQ_ERROR("read string error");
}

int64_t GUIController::nowMs() {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

bool GUIController::processFirstMessage(int opcode, zq_file* payload) {
    if (opcode != opLogin || pendingLogin != nullptr)
        return false;
    zq_str name;
    zq_str password;
    bool readable = true;
    try {
        readString(payload, &name);
        readString(payload, &password);
    } catch (const zq_err&) {
        readable = false;
    }
    if (!readable) {
        wipe(&password);
        globalUI->println("Invalid name and pass");
        return false;
    }
    auto request = std::make_shared<LoginRequest>(name.get() != nullptr ? name.get() : "",
                                                  password.get() != nullptr ? password.get() : "");
    wipe(&password);
    // The check runs on the gate's thread; a link that finds the queue full
    // is closed without one.
    if (owner == nullptr || !owner->getLoginGate()->submit(request)) {
        globalUI->debug("Controller login closed unchecked: too many logins waiting\n");
        return false;
    }
    pendingLogin = request;
    return true;
}

void GUIController::finishLogin() {
    const bool accepted = pendingLogin->outcome() == LoginRequest::ACCEPTED;
    pendingLogin.reset();
    if (!accepted) {
        globalUI->println("Invalid name and pass");
        close();
        return;
    }
    if (owner == nullptr || !owner->attachController(this)) {
        globalUI->println("Another Control attempt");
        close();
        return;
    }
    firstMessageSeen = true;
    sendInitialState();
}

bool GUIController::poll() {
    if (busy)
        return false;
    if (!firstMessageSeen && !closing && nowMs() - acceptedAt >= loginTimeoutMs) {
        if (pendingLogin != nullptr) {
            pendingLogin->abandon();
            pendingLogin.reset();
        }
        close();
    }
    if (pendingLogin != nullptr && !closing) {
        // Nothing is read or written until the check has answered; what the
        // controller sent after its login waits in the socket.
        if (pendingLogin->outcome() == LoginRequest::WAITING)
            return false;
        readyFlags = 0;
        busy = true;
        return true;
    }
    return Connection::poll();
}

bool GUIController::processMessage(int opcode, zq_file* payload) {
    command(opcode, payload);
    return true;
}

Download* GUIController::readDownload(zq_file* payload) {
    MD4Hash hash;
    readHash(payload, &hash);
    return dlPool.find(hash);
}

void GUIController::newSearch(zq_file* payload, MessageCode code) {
    // Each search is a new object: the work queue may still be sending the
    // previous one, which must not change under it.
    Search* received = new Search();
    received->addRef();
    if (!received->fromNetwork(payload)) {
        received->release();
        globalUI->println("Damaged search from the remote controller.");
        return;
    }
    search->release();
    search = received;
    postSearch(code);
}

void GUIController::postSearch(MessageCode code) {
    search->addRef();
    post(code, search);
}

void GUIController::stopPusherUnlessWanted() {
    if (!downloadsPush.load() && !uploadsPush.load())
        statusThread.stop();
}

void GUIController::command(int opcode, zq_file* payload) {
    switch (opcode) {
        case opStop:
            statusThread.stop();
            if (currentServant != nullptr)
                currentServant->stop();
            break;
        case opCommandLine: {
            // Read byte for byte: a line with a NUL byte inside is refused
            // by the interpreter, not cut there.
            bool ok = false;
            const unsigned n = readStringLength(payload, &ok);
            if (!ok)
                break;
            std::string line(n, '\0');
            if (n > 0)
                payload->readAll(line.data(), n);
            // Run as a line from elsewhere: no console input is waited for
            // on the socket-loop thread.
            if (currentServant != nullptr)
                currentServant->doLine(line.data(), line.size(), true);
            break;
        }
        case opConnect: {
            const uint32_t ip = payload->read_32();
            const int port = payload->read_16();
            IPPort* address = nullptr;
            ServerList* servers = serverManager.getServers();
            servers->lock();
            ServerMeta* server = servers->find(ip, port);
            if (server != nullptr) {
                address = new IPPort();
                address->ip = server->ip;
                address->port = server->port;
            }
            servers->unlock();
            post(msgConnect, address);
            break;
        }
        case opDisconnect:
            post(msgDisconnect, nullptr);
            break;
        case opSearch:
            newSearch(payload, msgSearch);
            break;
        case opSearchAlternate:
            newSearch(payload, msgSearchAlternate);
            break;
        case opExtendSearch:
            postSearch(msgExtendSearch);
            break;
        case opExtendAlternate:
            postSearch(msgExtendSearchAlternate);
            break;
        case opMoreResults:
            post(msgMoreResults, nullptr);
            break;
        case opDownloadResult: {
            MD4Hash hash;
            readHash(payload, &hash);
            FileMeta* result = owner != nullptr ? owner->copyResult(hash) : nullptr;
            if (result != nullptr)
                post(msgDownload, result);
            break;
        }
        case opDownloadRecord: {
            std::unique_ptr<FileMeta> record(new FileMeta());
            if (record->fromNetwork(payload))
                post(msgDownload, record.release());
            break;
        }
        case opPause:
        case opResume:
        case opCancel: {
            Download* download = readDownload(payload);
            if (download == nullptr)
                break;
            if (opcode == opPause)
                download->pause();
            else if (opcode == opResume)
                download->resume();
            else
                download->cancel();
            download->release();
            break;
        }
        case opPriority: {
            MD4Hash hash;
            readHash(payload, &hash);
            const int priority = payload->read_8();
            Download* download = dlPool.find(hash);
            if (download == nullptr)
                break;
            if (priority <= 2)
                download->setPriority(priority);
            download->release();
            break;
        }
        case opAskAvailability: {
            Download* download = readDownload(payload);
            if (download == nullptr)
                break;
            sendAvailability(download);
            download->release();
            break;
        }
        case opNothing:
            break;
        case opAskServers:
            sendServerList();
            break;
        case opAskFriends:
            sendFriendList();
            break;
        case opAskSharedDirs:
            sendSharedDirs();
            break;
        case opSharedDirCount:
            payload->read_16();
            break;
        case opAskSharedFiles:
            sendSharedFiles();
            break;
        case opAskOptions:
            sendOptions();
            break;
        case opAskStats:
            sendStats();
            break;
        case opDownloadsPushOn:
            downloadsPush = true;
            statusThread.start();
            break;
        case opDownloadsPushOff:
            downloadsPush = false;
            stopPusherUnlessWanted();
            break;
        case opUploadsPushOn:
            uploadsPush = true;
            statusThread.start();
            break;
        case opUploadsPushOff:
            uploadsPush = false;
            stopPusherUnlessWanted();
            break;
        case opRemoveServer:
        case opAddServer: {
            const uint32_t ip = payload->read_32();
            const int port = payload->read_16();
            if (opcode == opRemoveServer)
                serverManager.removeServer(ip, port);
            else
                serverManager.addServer(ip, port);
            break;
        }
        case opServerPreference: {
            const uint32_t ip = payload->read_32();
            const int port = payload->read_16();
            const int preference = payload->read_8();
            if (preference <= 2)
                serverManager.setPreference(ip, port, preference);
            break;
        }
        default:
            Connection::processMessage(opcode, payload);
            break;
    }
}

void GUIController::queue(Packet* packet) {
    send(packet);
}

void GUIController::sendStatusText(const char* text) {
    Packet* packet = new Packet(1 + stringSize(text));
    packet->getPayload().write_8(opStatusText);
    writeString(&packet->getPayload(), text);
    queue(packet);
}

void GUIController::sendServerMessage(const char* text) {
    Packet* packet = new Packet(1 + stringSize(text));
    packet->getPayload().write_8(opServerMessage);
    writeString(&packet->getPayload(), text);
    queue(packet);
}

void GUIController::sendDownload(Download* download) {
    if (download == nullptr)
        return;
    PartialFile* partial = download->getPartialFile();
    if (partial == nullptr)
        return;
    FileMeta* record = partial->getFileMeta();
    const char* path = record->getPath();
    Packet* packet = new Packet(1 + record->size() + 1 + stringSize(path));
    zq_file& out = packet->getPayload();
    out.write_8(opDownload);
    record->toNetwork(&out);
    out.write_8(static_cast<uint8_t>(download->getPriority()));
    writeString(&out, path);
    packet->setLength();
    queue(packet);
}

void GUIController::sendUpload(Upload* upload) {
    if (upload == nullptr)
        return;
    // A copy of the receiving user's record: its connection may rewrite it.
    UserMeta user;
    const char* name = upload->getFileName();
    if (!upload->copyUserMeta(&user) || name == nullptr)
        return;
    Packet* packet = new Packet(1 + stringSize(name) + user.size());
    zq_file& out = packet->getPayload();
    out.write_8(opUpload);
    writeString(&out, name);
    user.toNetwork(&out);
    packet->setLength();
    queue(packet);
}

void GUIController::sendListReply(int opcode, MetaList* list) {
    list->lock();
    const int listSize = list->size();
    list->unlock();
    Packet* packet = new Packet(1 + listSize);
    zq_file& out = packet->getPayload();
    out.write_8(static_cast<uint8_t>(opcode));
    list->toNetwork(&out);
    // The list may change between sizing and writing: the frame is what was
    // written.
    packet->setLength();
    queue(packet);
}

void GUIController::sendServerList() {
    sendListReply(opServerList, serverManager.getServers());
}

void GUIController::sendFriendList() {
    sendListReply(opFriendList, &friendList);
}

void GUIController::sendSharedFiles() {
    sendListReply(opSharedFiles, &clientApp.sharedFiles);
}

void GUIController::sendSharedDirs() {
    LL dirs;
    clientApp.getSharedDirs(&dirs);
    int n = 0;
    int total = 3;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&dirs, &cursor)) {
        if (n < kMaxCount) {
            total += stringSize(static_cast<zq_str*>(value)->get());
            n++;
        }
    }
    Packet* packet = new Packet(total);
    zq_file& out = packet->getPayload();
    out.write_8(opSharedDirs);
    out.write_16(static_cast<uint16_t>(n));
    int written = 0;
    cursor = nullptr;
    while (void* value = LL::iterate(&dirs, &cursor)) {
        zq_str* dir = static_cast<zq_str*>(value);
        if (written < n)
            writeString(&out, dir->get());
        written++;
        delete dir;
    }
    queue(packet);
}

uint32_t GUIController::buildDate(const char* text) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (text == nullptr)
        return 0;
    char word[64] = {0};
    unsigned day = 0;
    unsigned year = 0;
    if (std::sscanf(text, "%63s %u %u", word, &day, &year) != 3)
        return 0;
    int month = 0;
    for (int i = 0; i < 12; i++) {
        if (std::strncmp(months + 3 * i, word, 3) == 0) {
            month = i + 1;
            break;
        }
    }
    if (year <= 1999 || year > 2000 + 0xFFFF || month < 1 || day < 1 || day > 31)
        return 0;
    return (year - 2000) * 65536 + static_cast<uint32_t>(month) * 256 + day;
}

void GUIController::sendOptions() {
    const zq_str name = preferences.getUserName();
    const zq_str temp = preferences.getTempDir();
    const zq_str incoming = preferences.getIncomingDir();
    Packet* packet = new Packet(38 + stringSize(name.get()) + stringSize(temp.get()) +
                                stringSize(incoming.get()));
    zq_file& out = packet->getPayload();
    out.write_8(opOptions);
    out.write_16(static_cast<uint16_t>(preferences.buildNumber));
    writeFloat(&out, preferences.userMaxDownF.load());
    writeFloat(&out, preferences.userMaxUpF.load());
    out.write_16(static_cast<uint16_t>(preferences.port.load()));
    out.write_16(static_cast<uint16_t>(preferences.maxCon.load()));
    writeString(&out, name.get());
    writeString(&out, temp.get());
    writeString(&out, incoming.get());
    out.write_8(static_cast<uint8_t>(preferences.autoConnect.load()));
    out.write_8(static_cast<uint8_t>(preferences.servRemove.load()));
    out.write_8(static_cast<uint8_t>(preferences.pmAllow.load()));
    out.write_8(static_cast<uint8_t>(preferences.saveCor.load()));
    out.write_8(static_cast<uint8_t>(preferences.verifyCancel.load()));
    out.write_16(static_cast<uint16_t>(preferences.adminDoorPort.load()));
    out.write_32(static_cast<uint32_t>(preferences.maxCon.load()));
    out.write_32(buildDate(__DATE__));
    writeFloat(&out, preferences.lineDown.load());
    // The process id recorded at start-up: the process keeps its id for
    // its whole life.
    out.write_32(static_cast<uint32_t>(getpid()));
    queue(packet);
}

void GUIController::sendAvailability(Download* download) {
    if (download == nullptr)
        return;
    const MD4Hash hash = download->getHash();
    LLsafe* counters = download->getProgress()->getList();
    counters->lock();
    int n = counters->countUnlocked();
    if (n > kMaxCount)
        n = kMaxCount;
    Packet* packet = new Packet(19 + 10 * n);
    zq_file& out = packet->getPayload();
    out.write_8(opAvailability);
    out.write(hash.bytes, kHashSize);
    out.write_16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; i++) {
        GapCounter* counter = static_cast<GapCounter*>(counters->getUnlocked(i));
        out.write_32(static_cast<uint32_t>(counter->start));
        out.write_32(static_cast<uint32_t>(counter->end));
        out.write_16(static_cast<uint16_t>(counter->count));
    }
    counters->unlock();
    queue(packet);
}

void GUIController::sendStats() {
    const zq_str temp = preferences.getTempDir();
    const zq_str incoming = preferences.getIncomingDir();
    const float tempFree = megabytes(zq_get_free_space(temp.get()));
    const float incomingFree = megabytes(zq_get_free_space(incoming.get()));
    const float needed = megabytes(dlPool.allocateDisk());
    int connections = clientApp.socketPool.getCount();
    if (connections > kMaxCount)
        connections = kMaxCount;
    int waiting = uploadPool.queueCount();
    if (waiting > kMaxCount)
        waiting = kMaxCount;
    Packet* packet = new Packet(21);
    zq_file& out = packet->getPayload();
    out.write_8(opStats);
    writeFloat(&out, tempFree);
    writeFloat(&out, incomingFree);
    writeFloat(&out, needed);
    out.write_32(preferences.getClientID());
    out.write_16(static_cast<uint16_t>(connections));
    out.write_16(static_cast<uint16_t>(waiting));
    queue(packet);
}

void GUIController::sendInitialState() {
    if (serverManager.getCurrent() != nullptr) {
        zq_str text;
        sendStatusText(ipToText(preferences.getServerIP(), text));
    }
    CoreUIInterface* ui = userInterface();
    if (ui == nullptr)
        return;
    if (LLsafe* list = ui->downloads()) {
        list->lock();
        const int n = list->countUnlocked();
        for (int i = 0; i < n; i++)
            sendDownload(static_cast<Download*>(list->getUnlocked(i)));
        list->unlock();
    }
    if (LLsafe* list = ui->uploads()) {
        list->lock();
        const int n = list->countUnlocked();
        for (int i = 0; i < n; i++)
            sendUpload(static_cast<Upload*>(list->getUnlocked(i)));
        list->unlock();
    }
}

void GUIController::sendStatus() {
    CoreUIInterface* ui = userInterface();
    if (uploadsPush.load()) {
        LLsafe* list = ui != nullptr ? ui->uploads() : nullptr;
        queue(statusFrame<Upload>(opUploadStatus, list, 6, [](zq_file& out, int i, Upload* upload) {
            out.write_16(static_cast<uint16_t>(i));
            writeFloat(&out, upload->getRate());
        }));
    }
    if (downloadsPush.load()) {
        LLsafe* list = ui != nullptr ? ui->downloads() : nullptr;
        queue(statusFrame<Download>(
            opDownloadStatus, list, 13, [](zq_file& out, int i, Download* download) {
                PartialFile* partial = download->getPartialFile();
                // Counted under the download's lock: its state may switch meanwhile.
                int sourceCount = download->sourceCount();
                if (sourceCount > 255)
                    sourceCount = 255;
                out.write_16(static_cast<uint16_t>(i));
                out.write_8(static_cast<uint8_t>(download->statusCode()));
                writeFloat(&out, download->getRate());
                out.write_32(partial != nullptr ? partial->getTransferred() : 0);
                out.write_8(static_cast<uint8_t>(static_cast<int>(download->availability() * 100)));
                out.write_8(static_cast<uint8_t>(sourceCount));
            }));
    }
}
