#include "console/StatusCommands.h"

#include "client/ClientApp.h"
#include "client/Preferences.h"
#include "console/CommandArgs.h"
#include "console/SelfTestRunner.h"
#include "framework/UIInterface.h"

void StatusCommands::viewUploads(Servant*, char*) {
    globalUI->println("File Name\t\tWho\t\tSpeed");
    // The rows need the upload's file name, receiving user and rate, which
    // the upload does not offer yet.
    globalUI->println("Total: %.2f (%.2f)", static_cast<double>(preferences.upRate.load()),
                      static_cast<double>(preferences.maxUpSpeed.load()));
}

void StatusCommands::viewQueue(Servant*, char*) {
    // The slots and the waiting users come with the upload pool's lists.
    globalUI->println("Assigned Slots: ");
    globalUI->println("\nWaiting: ");
}

void StatusCommands::viewPeers(Servant*, char*) {
    globalUI->println("%d Connections.", clientApp.socketPool.getCount());
    // One line per peer connection comes with the open-connection list.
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
