#include "console/ConsoleMain.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/messageq/MessageQ.h"
#include "client/remote/TcpipUI.h"
#include "client/settings/Preferences.h"
#include "console/CLUI.h"
#include "console/ConClientApp.h"
#include "framework/SpecialTagTable.h"
#include "zqmin/init/zq_init.h"
#include "zqmin/init/zq_main.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

int processId = 0;

namespace {

constexpr int majorVersion = 15;
constexpr int minorVersion = 16;

// Set once a remote-controller interface is in front: the end of standard
// input then leaves the stopping to the controller.
bool remoteInFront = false;

// Sleeps a second at a time until the interpreter is told to stop.
void waitForStop() {
    while (currentServant->running)
        zq_sleep(1);
}

}  // namespace

bool handleStartupArg(const char* arg) {
    switch (arg[0]) {
        case '!':
            waitForStop();
            return false;
        case '-': {
            // The user interfaces live until the process ends: threads and
            // static objects may print through them up to the last moment.
            TcpipUI* remote = new TcpipUI(globalCoreUI);
            globalCoreUI = remote;
            globalUI = remote;
            remoteInFront = true;
            return false;
        }
        case 'w': {
            int seconds = 0;
            if (sscanf(arg, "w%d", &seconds) != 1)
                seconds = 0;
            zq_debug_printf("Waiting %d\n", seconds);
            // A negative count waits no more than none.
            if (seconds > 0)
                zq_sleep(seconds);
            return false;
        }
        default:
            return true;
    }
}

int zq_main(int, char**) {
    signal(SIGPIPE, SIG_IGN);
    processId = static_cast<int>(getpid());
    CLUI* console = new CLUI();
    globalCoreUI = console;
    globalUI = console;
    zq_init();
    initSpecialTags();
    clientApp.start();
    messageQ.post(msgLoad, nullptr);

    std::vector<zq_str> args;
    zq_get_args(args);
    for (size_t i = 1; i < args.size(); i++) {
        if (handleStartupArg(args[i].get()))
            currentServant->doCommand(args[i].get());
    }

    zq_debug_printf("Welcome to Tarnwick command line client v%d.%d.%d.\n", majorVersion,
                    minorVersion, preferences.buildNumber);
    zq_debug_printf("Enter commands at any time (type '?' for help)\n");
    while (currentServant->running) {
        if (currentServant->readCommand())
            continue;
        // The end of standard input is a confirmed quit, unless a remote
        // controller is in front: then it decides when the client stops.
        if (remoteInFront)
            waitForStop();
        else
            currentServant->running = false;
    }

    printf("Before client end:\n");
    fflush(stdout);
    // The console shows nothing more; the downloads and uploads still
    // listed end with the client instead of outliving it.
    conClientApp.releaseShown();
    clientApp.stop();
    console->releaseAll();
    printf("After client end:\n");
    fflush(stdout);
    return 0;
}
