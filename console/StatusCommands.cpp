#include "console/StatusCommands.h"

#include "client/app/ClientApp.h"
#include "client/peer/ClientList.h"
#include "client/peer/Peer.h"
#include "client/settings/Preferences.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadPool.h"
#include "client/upload/UploadSlot.h"
#include "client/users/UserMeta.h"
#include "console/CommandArgs.h"
#include "console/ConClientApp.h"
#include "console/SelfTestRunner.h"
#include "console/ServerCommands.h"
#include "framework/UIInterface.h"

namespace {

// A null pointer passed for %s is undefined behaviour, so a missing name is printed as empty text.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// One user of the upload queue view: its name, client ID and server.
void printQueuedUser(int index, UserMeta* user) {
    char server[16];
    ServerCommands::dotted(user->serverIp, server, sizeof server);
    globalUI->println("(%d) %s \t(%u:%s)", index, orEmpty(user->getName()), user->clientId, server);
}

}  // namespace

void StatusCommands::viewUploads(Servant*, char*) {
    globalUI->println("File Name\t\tWho\t\tSpeed");
    LLsafe* uploads = &conClientApp.uploads;
    uploads->lock();
    LLNode* cursor = nullptr;
    int i = 1;
    while (void* value = LL::iterate(uploads, &cursor)) {
        Upload* upload = static_cast<Upload*>(value);
        const zq_str who = upload->getUserName();
        globalUI->println("(%d) %s\t%s\t%.1f", i++, orEmpty(upload->getFileName()),
                          orEmpty(who.get()), static_cast<double>(upload->getRate()));
    }
    uploads->unlock();
    globalUI->println("Total: %.2f (%.2f)", static_cast<double>(preferences.upRate.load()),
                      static_cast<double>(preferences.maxUpSpeed.load()));
}

void StatusCommands::viewQueue(Servant*, char*) {
    // One hold of the lock spans both walks, so code that takes it cannot move a user from waiting
    // to a slot between the two sections.
    uploadPool.lock();
    globalUI->println("Assigned Slots: ");
    LLNode* cursor = nullptr;
    int i = 1;
    while (void* value = LL::iterate(uploadPool.slots(), &cursor))
        printQueuedUser(i++, static_cast<UploadSlot*>(value)->getUserMeta());
    globalUI->println("\nWaiting: ");
    // A null cursor makes the next walk start at the head of the other list.
    cursor = nullptr;
    i = 1;
    while (void* value = LL::iterate(uploadPool.queue(), &cursor))
        printQueuedUser(i++, static_cast<UserMeta*>(value));
    uploadPool.unlock();
}

void StatusCommands::viewPeers(Servant*, char*) {
    globalUI->println("%d Connections.", clientApp.socketPool.getCount());
    LLsafe* peers = clientList.getList();
    peers->lock();
    LLNode* cursor = nullptr;
    int i = 1;
    while (void* value = LL::iterate(peers, &cursor)) {
        // A copy: the socket loop rewrites the name on a repeated hello.
        const zq_str name = static_cast<Peer*>(value)->copyName();
        globalUI->println("(%d) %s", i++, orEmpty(name.get()));
    }
    peers->unlock();
}

void StatusCommands::selfTest(Servant*, char* line) {
    CommandArgs args(line);
    if (args.token(1) != nullptr) {
        globalUI->println("Number set.");
        return;
    }
    SelfTestRunner::runAll();
}

void StatusCommands::nothing(Servant*, char*) {}
