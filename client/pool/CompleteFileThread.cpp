#include "client/pool/CompleteFileThread.h"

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

void CompleteFileThread::run() {
    Download* owner = download;
    PartialFile* file = owner != nullptr ? owner->getPartialFile() : nullptr;
    if (file == nullptr) {
        int expected = RUNNING;
        state.compare_exchange_strong(expected, STOP_REQUESTED);
        return;
    }
    bool ok = false;
    try {
        ok = file->complete();
    } catch (const zq_err& e) {
        // A file that could not be checked to the end is not proven whole.
        globalUI->debug("*** Exception in CompleteFileThread::run : %s\n",
                        e.message() ? e.message() : "");
    }
    owner->lock();
    owner->setState(
        new DLS_Done(owner, ok ? STRINGS_DL_STATUS_COMPLETE : STRINGS_DL_STATUS_CORRUPTED));
    owner->unlock();
    // The stop is asked for before the removal is posted: once posted, the
    // download (and this object in it) may be freed on the work queue, and
    // nothing of it may be touched from here on.
    int expected = RUNNING;
    state.compare_exchange_strong(expected, STOP_REQUESTED);
    DownloadState::postMessage(msgRemoveDownload, owner);
}
