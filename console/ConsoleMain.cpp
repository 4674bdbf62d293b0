#include "console/ConsoleMain.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/messageq/MessageQ.h"
#include "client/remote/TcpipUI.h"
#include "client/settings/Preferences.h"
#include "console/CLUI.h"
#include "console/ConClientApp.h"
#include "client/app/DataDirLock.h"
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

// The signals that stop the client like a confirmed "q".
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How many stop signals have arrived. Written by the signal handler, so a
// lock-free atomic.
std::atomic<int> stopSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");

// The first stop signal asks for the normal shutdown, with every save, and
// wakes the read of standard input; a second one, while that shutdown is
// still due or running, ends the process at once. Only async-signal-safe
// calls: an atomic add, the wake-up pipe's write, signal and raise.
extern "C" void onStopSignal(int signal) {
    if (stopSignalCount.fetch_add(1) > 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    if (Servant* servant = currentServant)
        servant->wake();
}

bool stopSignalled() {
    return stopSignalCount.load() > 0;
}

// The set of the stop signals.
sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : stopSignals)
        sigaddset(&set, s);
    return set;
}

// Installs the handler without restarting interrupted calls, so that a
// blocking read returns for it.
void installStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : stopSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = 0;
    for (int s : stopSignals)
        sigaction(s, &action, nullptr);
}

// Waits until the interpreter is told to stop or a stop signal arrived.
void waitForStop() {
    while (currentServant->running && !stopSignalled())
        currentServant->waitWoken(1000);
}

// Waits ms milliseconds, or less when a stop signal arrives.
void waitFor(int64_t ms) {
    while (ms > 0 && !stopSignalled()) {
        const int slice = ms > 1000 ? 1000 : static_cast<int>(ms);
        zq_time before;
        currentServant->waitWoken(slice);
        zq_time after;
        const int64_t waited = milli_diff(after, before);
        ms -= waited > 0 ? waited : 1;
    }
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
                waitFor(static_cast<int64_t>(seconds) * 1000);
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

    // Held until the process ends.
    static DataDirLock dataDirLock;
    switch (dataDirLock.take(preferences.getBaseDir())) {
        case DataDirLock::TAKEN:
            break;
        case DataDirLock::IN_USE:
            globalUI->println("Another client uses the data directory %s; this one stops.",
                              preferences.getBaseDir());
            return 1;
        case DataDirLock::FAILED:
            globalUI->println("Warning: the data directory %s could not be locked.",
                              preferences.getBaseDir());
            break;
    }

    // The client's threads start with the stop signals blocked, so the
    // main thread takes them and its read of standard input wakes up.
    currentServant->enableWake();
    installStopHandlers();
    const sigset_t signals = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    zq_init();
    initSpecialTags();
    clientApp.start();
    messageQ.post(msgLoad, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);

    // The commands among the arguments see the saved state: shared
    // directories, servers and downloads are loaded first. The "-" argument
    // then replaces the interfaces after the load has used them.
    clientApp.waitUntilLoaded();
    std::vector<zq_str> args;
    zq_get_args(args);
    for (size_t i = 1; i < args.size() && !stopSignalled(); i++) {
        if (handleStartupArg(args[i].get()))
            currentServant->doCommand(args[i].get());
    }

    zq_debug_printf("Welcome to Tarnwick command line client v%d.%d.%d.\n", majorVersion,
                    minorVersion, preferences.buildNumber);
    zq_debug_printf("Enter commands at any time (type '?' for help)\n");
    while (currentServant->running && !stopSignalled()) {
        if (currentServant->readCommand())
            continue;
        if (!currentServant->running || stopSignalled())
            break;
        // The end of standard input is a confirmed quit, unless a remote
        // controller is in front: then it decides when the client stops.
        if (remoteInFront)
            waitForStop();
        else
            currentServant->running = false;
    }
    // A stop signal ends the loop like a confirmed "q".
    currentServant->running = false;

    printf("Before client end:\n");
    fflush(stdout);
    clientApp.stop();
    console->releaseAll();
    printf("After client end:\n");
    fflush(stdout);
    return 0;
}
