#include "client/pool/CompleteFileThread.h"

#include <vector>

#include "client/app/LanguageTexts.h"
#include "client/download/DLS_Done.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/partial/PartialFile.h"
#include "framework/UIInterface.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

namespace {
// How often a stop polls a thread that is leaving its loop on its own.
constexpr int kStopPollMs = 5;
}  // namespace

CompleteFileThread::~CompleteFileThread() {
    stop();
}

void CompleteFileThread::setDownload(Download* owner) {
    download = owner;
}

void CompleteFileThread::start() {
    Thread::start();
}

void CompleteFileThread::stop() {
    Thread::stop();
    while (getState() != STOPPED)
        zq_milli_sleep(kStopPollMs);
}

void CompleteFileThread::restart() {
    while (getState() == STOP_REQUESTED)
        zq_milli_sleep(kStopPollMs);
    start();
}

void CompleteFileThread::endStep() {
    int expected = RUNNING;
    state.compare_exchange_strong(expected, STOP_REQUESTED);
}

void CompleteFileThread::run() {
    Download* owner = download;
    PartialFile* file = owner != nullptr ? owner->getPartialFile() : nullptr;
    if (file == nullptr) {
        endStep();
        return;
    }
    bool ok = false;
    std::vector<int> damaged;
    try {
        ok = file->complete(&damaged);
    } catch (const zq_err& e) {
        // A file that could not be checked to the end is not proven whole.
        globalUI->debug("*** Exception in CompleteFileThread::run : %s\n",
                        e.message() ? e.message() : "");
    }
    owner->lock();
    // Damaged data is fetched again: the download stays. The stop is asked
    // for under the lock, so the next completion (which starts under it)
    // finds this step ended.
    if (!ok && !damaged.empty() && owner->fetchAgain(damaged)) {
        endStep();
        owner->unlock();
        return;
    }
    owner->setState(
        new DLS_Done(owner, ok ? STRINGS_DL_STATUS_COMPLETE : STRINGS_DL_STATUS_CORRUPTED));
    owner->unlock();
    // The stop is asked for before the removal is posted: once posted, the
    // download (and this object in it) may be freed on the work queue, and
    // nothing of it may be touched from here on.
    endStep();
    DownloadState::postMessage(msgRemoveDownload, owner);
}
