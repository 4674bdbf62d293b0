// CompleteFileThread: checks a finished download whole and moves it into the
// incoming directory, on a thread of its own because hashing a large file
// takes long. Meanwhile the download shows "Completing" and ignores every
// event; when the check is done the download becomes "Complete" (or
// "Corrupted" when its file could not be read) and the work queue is asked
// to remove it from the pool. A file read whole and found wrong is not lost:
// the download stays and fetches its damaged parts again. Each download
// holds one of these and starts it whenever its last range is written.
#pragma once

#include "framework/Thread.h"

class Download;

class CompleteFileThread : public Thread {
public:
    CompleteFileThread() = default;
    // Waits until the step has ended.
    ~CompleteFileThread() override;

    // The download that holds this thread (not owned).
    void setDownload(Download* download);
    // Starts only a stopped thread.
    void start() override;
    // The one step: the whole-file check and move, the final state, the
    // removal posted. The thread asks itself to stop, so it runs once.
    void run() override;
    // Returns once the thread has stopped, whether it was running or had
    // already asked itself to stop: the download that holds this object may
    // be freed as soon as the removal is posted, while the thread is still
    // leaving its loop.
    void stop();
    // Starts the step again once a step that asked itself to stop has left
    // the loop; a running step is left alone. The caller may hold the
    // download's lock: a step that has asked to stop takes it no more.
    void restart();

private:
    // The step asks itself to stop, so that the loop runs it once; a stop
    // asked for from outside meanwhile stays as it is.
    void endStep();

    Download* download = nullptr;
};
