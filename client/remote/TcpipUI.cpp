#include "client/remote/TcpipUI.h"

#include <cstdio>
#include <cstring>

#include "client/app/ClientApp.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/remote/GUIController.h"
#include "client/remote/GUIControllerDoor.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadSlot.h"
#include "client/users/UserMeta.h"
#include "framework/MD4Hash.h"
#include "framework/Packet.h"
#include "zqmin/string/zq_str.h"

namespace {

// Event opcodes to the controller.
enum {
    opFriendsChanged = 0xAB,
    opLine = 0xB4,
    opText = 0xB5,
    opServerDisconnected = 0xB7,
    opServerStats = 0xB8,
    opExtendingTo = 0xB9,
    opSearchResult = 0xBA,
    opSearchResults = 0xBB,
    opDownloadRemoved = 0xBD,
    opUploadRemoved = 0xBF,
    opSlotAdded = 0xC0,
    opSlotRemoved = 0xC1,
    opUserFileList = 0xC2,
    opHashingStatus = 0xC3,
};

constexpr int kHashSize = 16;

// The expanded text of format, cut to what the buffer holds.
struct Expanded {
    char text[TcpipUI::textLimit];
};

void expand(Expanded* out, const char* format, va_list args) UI_PRINTF_FORMAT(2, 0);
void expand(Expanded* out, const char* format, va_list args) {
    out->text[0] = 0;
    if (format != nullptr)
        std::vsnprintf(out->text, sizeof out->text, format, args);
}

// A frame whose payload is the opcode and a list's network form.
Packet* listFrame(int opcode, MetaList* list, int extra) {
    list->lock();
    const int listSize = list->size();
    list->unlock();
    Packet* packet = new Packet(1 + listSize + extra);
    packet->getPayload().write_8(static_cast<uint8_t>(opcode));
    list->toNetwork(&packet->getPayload());
    return packet;
}

}  // namespace

TcpipUI::TcpipUI(CoreUIInterface* inner)
    : TcpipUI(inner, &clientApp.socketPool, preferences.adminDoorPort.load()) {}

TcpipUI::TcpipUI(CoreUIInterface* inner, SocketPool* pool, int port) : inner(inner) {
    GUIControllerDoor* made = new GUIControllerDoor(pool, port, this);
    made->listen(listenTimeoutMs);
    if (made->hasSocket()) {
        // The socket loop owns the listener from now on.
        door = made;
    } else {
        made->forgetOwner();
        delete made;
    }
}

TcpipUI::~TcpipUI() {
    GUIControllerDoor* open = door.exchange(nullptr);
    if (open != nullptr)
        open->forgetOwner();
    results.deleteAll();
}

void TcpipUI::doorGone(GUIControllerDoor* gone) {
    GUIControllerDoor* expected = gone;
    door.compare_exchange_strong(expected, nullptr);
}

bool TcpipUI::attachController(GUIController* candidate) {
    zq_lock guard(&controllerLock);
    if (controller != nullptr)
        return false;
    controller = candidate;
    return true;
}

void TcpipUI::detachController(GUIController* leaving) {
    zq_lock guard(&controllerLock);
    if (controller == leaving)
        controller = nullptr;
}

bool TcpipUI::hasController() {
    zq_lock guard(&controllerLock);
    return controller != nullptr;
}

FileMeta* TcpipUI::findResult(const MD4Hash& hash) {
    return results.find(hash);
}

FileMeta* TcpipUI::copyResult(const MD4Hash& hash) {
    // Under the list's lock, so that a new result list cannot free the
    // record while it is copied.
    FileMeta* copy = nullptr;
    results.lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(results.getList(), &cursor)) {
        FileMeta* record = static_cast<FileMeta*>(value);
        if (record->hash == hash) {
            copy = new FileMeta(record);
            break;
        }
    }
    results.unlock();
    return copy;
}

bool TcpipUI::sendLocked(Packet* packet) {
    if (controller == nullptr) {
        delete packet;
        return false;
    }
    controller->send(packet);
    return true;
}

bool TcpipUI::sendToController(Packet* packet) {
    zq_lock guard(&controllerLock);
    return sendLocked(packet);
}

Packet* TcpipUI::opcodeFrame(int opcode) {
    Packet* packet = new Packet(1);
    packet->getPayload().write_8(static_cast<uint8_t>(opcode));
    return packet;
}

Packet* TcpipUI::textFrame(int opcode, const char* text) {
    const zq_str copy(text != nullptr ? text : "");
    Packet* packet = new Packet(3 + copy.length());
    packet->getPayload().write_8(static_cast<uint8_t>(opcode));
    zq_write_string(copy.get(), &packet->getPayload());
    return packet;
}

void TcpipUI::println(const char* format, ...) {
    Expanded line;
    va_list args;
    va_start(args, format);
    expand(&line, format, args);
    va_end(args);
    if (hasController())
        sendToController(textFrame(opLine, line.text));
    inner->println("%s", line.text);
}

void TcpipUI::print(const char* format, ...) {
    Expanded text;
    va_list args;
    va_start(args, format);
    expand(&text, format, args);
    va_end(args);
    if (!sendToController(textFrame(opText, text.text)))
        inner->print("%s", text.text);
}

void TcpipUI::debug(const char* format, ...) {
    // The flag of the interface in front decides; the console prints.
    if (!verbose.load())
        return;
    Expanded text;
    va_list args;
    va_start(args, format);
    expand(&text, format, args);
    va_end(args);
    inner->print("%s", text.text);
}

void TcpipUI::printFlush(const char* format, ...) {
    Expanded text;
    va_list args;
    va_start(args, format);
    expand(&text, format, args);
    va_end(args);
    inner->printFlush("%s", text.text);
}

void TcpipUI::serverConnected(const char* serverName) {
    {
        zq_lock guard(&controllerLock);
        if (controller != nullptr) {
            controller->sendStatusText(serverName != nullptr ? serverName : "");
            return;
        }
    }
    inner->serverConnected(serverName);
}

void TcpipUI::serverDisconnected() {
    if (!sendToController(opcodeFrame(opServerDisconnected)))
        inner->serverDisconnected();
}

void TcpipUI::serverStats(int files, int users) {
    Packet* packet = new Packet(9);
    packet->getPayload().write_8(opServerStats);
    packet->getPayload().write_32(static_cast<uint32_t>(files));
    packet->getPayload().write_32(static_cast<uint32_t>(users));
    if (!sendToController(packet))
        inner->serverStats(files, users);
}

void TcpipUI::extendingTo(const char* serverName) {
    if (!sendToController(textFrame(opExtendingTo, serverName)))
        inner->extendingTo(serverName);
}

void TcpipUI::addSearchResult(FileMeta* result) {
    if (result == nullptr) {
        inner->addSearchResult(result);
        return;
    }
    {
        zq_lock guard(&controllerLock);
        if (controller != nullptr) {
            Packet* packet = new Packet(1 + result->size());
            packet->getPayload().write_8(opSearchResult);
            result->toNetwork(&packet->getPayload());
            sendLocked(packet);
            results.add(result);
            return;
        }
    }
    inner->addSearchResult(result);
}

void TcpipUI::searchResults(FileList* list, bool more) {
    if (list == nullptr || !hasController()) {
        inner->searchResults(list, more);
        return;
    }
    // The frame is built before the controller lock is taken: no list lock
    // is ever taken under it.
    Packet* packet = listFrame(opSearchResults, list, 1);
    packet->getPayload().write_8(more ? 1 : 0);
    packet->setLength();
    {
        zq_lock guard(&controllerLock);
        if (sendLocked(packet)) {
            results.deleteAll();
            results.addAll(list);
            list->clear();
            delete list;
            return;
        }
    }
    inner->searchResults(list, more);
}

void TcpipUI::downloadAdded(Download* download) {
    {
        zq_lock guard(&controllerLock);
        if (controller != nullptr && download != nullptr)
            controller->sendDownload(download);
    }
    inner->downloadAdded(download);
}

void TcpipUI::downloadRemoved(Download* download) {
    if (download != nullptr) {
        const MD4Hash hash = download->getHash();
        Packet* packet = new Packet(1 + kHashSize);
        packet->getPayload().write_8(opDownloadRemoved);
        packet->getPayload().write(hash.bytes, kHashSize);
        sendToController(packet);
    }
    inner->downloadRemoved(download);
}

void TcpipUI::uploadAdded(Upload* upload) {
    {
        zq_lock guard(&controllerLock);
        if (controller != nullptr && upload != nullptr)
            controller->sendUpload(upload);
    }
    inner->uploadAdded(upload);
}

void TcpipUI::uploadRemoved(Upload* upload) {
    UserMeta user;
    if (upload != nullptr && upload->copyUserMeta(&user)) {
        Packet* packet = new Packet(1 + kHashSize);
        packet->getPayload().write_8(opUploadRemoved);
        packet->getPayload().write(user.hash.bytes, kHashSize);
        sendToController(packet);
    }
    inner->uploadRemoved(upload);
}

void TcpipUI::uploadSlotAdded(UploadSlot* slot, const char* userName) {
    const zq_str name(userName != nullptr ? userName : "");
    Packet* packet = new Packet(7 + name.length());
    packet->getPayload().write_8(opSlotAdded);
    packet->getPayload().write_32(slot != nullptr ? slot->getHandle() : 0);
    zq_write_string(name.get(), &packet->getPayload());
    if (!sendToController(packet))
        inner->uploadSlotAdded(slot, userName);
}

void TcpipUI::uploadSlotRemoved(UploadSlot* slot) {
    Packet* packet = new Packet(5);
    packet->getPayload().write_8(opSlotRemoved);
    packet->getPayload().write_32(slot != nullptr ? slot->getHandle() : 0);
    if (!sendToController(packet))
        inner->uploadSlotRemoved(slot);
}

void TcpipUI::gotUserFileList(FileList* files) {
    // The console may print this list (holding its lock) while this runs:
    // the frame is built before the controller lock is taken.
    if (files != nullptr && hasController()) {
        Packet* packet = listFrame(opUserFileList, files, 0);
        packet->setLength();
        if (sendToController(packet))
            return;
    }
    inner->gotUserFileList(files);
}

void TcpipUI::hashingStatus(const char* text) {
    if (!sendToController(textFrame(opHashingStatus, text)))
        inner->hashingStatus(text);
}

void TcpipUI::friendsChanged() {
    if (!sendToController(opcodeFrame(opFriendsChanged)))
        inner->friendsChanged();
}

void TcpipUI::callText(ChatCall*, const char*) {}

void TcpipUI::callChanged(ChatCall*) {}

LLsafe* TcpipUI::uploads() {
    return inner->uploads();
}

LLsafe* TcpipUI::downloads() {
    return inner->downloads();
}
