// MessageQ: the client's work queue, a thread that runs numbered messages one
// at a time in the order they were posted. The console, the remote
// controller, the index-server link, the hashing thread and the download code
// post messages instead of doing slow or list-changing work on their own
// threads. When the queue is empty the same thread drives the upload pool's
// and the server list's timers and, with "auto" on, connects automatically.
//
// The message codes and what becomes of their data (the queue owns the
// Message record, never its data) are listed with MessageCode in Message.h.
// Any other code prints "ERROR: Unknown message in Process\n".
#pragma once

#include "client/messageq/Message.h"
#include "framework/Thread.h"
#include "framework/containers/LLsafe.h"
#include "zqmin/time/zq_time.h"

class MessageQ : public Thread {
public:
    // Pacing: the pause after each message and after each idle pass.
    static constexpr int messagePauseMs = 10;
    static constexpr int idlePauseMs = 300;
    // How often the idle pass tries to connect while "auto" is on and no
    // server is connected.
    static constexpr int autoConnectIntervalMs = 60000;

    MessageQ();
    // Deletes every queued Message record, not its data.
    ~MessageQ() override;

    // Sets the time of the last idle pass to now, then starts the thread.
    void start() override;
    // One step: a message and 10 ms of pause, or the idle pass and 300 ms.
    void run() override;

    // Appends a message (or puts it at the head when front is set). Any
    // thread may post.
    void post(MessageCode code, void* data, bool front = false);
    // Runs the message at the head of the queue; false when it was empty.
    bool process();

protected:
    // The clock and the pause, replaceable so that the pacing can be run on
    // a simulated clock.
    virtual void readClock(zq_time* now);
    virtual void pause(int ms);
    // Runs one message's work.
    virtual void dispatch(MessageCode code, void* data);
    // The timers of the idle pass: the upload pool, then the server list.
    virtual void idleTick(int elapsedMs);
    // Whether the idle pass should connect: "auto" is on and no server is
    // connected.
    virtual bool wantsAutoConnect();

    // The time of the last idle pass (set by start).
    zq_time lastIdle;

private:
    // dispatch by family: the server link and searches, downloads, sharing
    // and everything else; each answers false for a code not of its family.
    static bool dispatchServer(MessageCode code, void* data);
    static bool dispatchDownload(MessageCode code, void* data);
    static bool dispatchShared(MessageCode code, void* data);
    static bool dispatchOther(MessageCode code, void* data);

    void idlePass();

    // Milliseconds until the next automatic connect; -1 so that the first
    // idle pass connects at once.
    int autoConnectCountdown = -1;
    // Message* in posting order; locked for each post and each head read or
    // removal, never while a message runs.
    LLsafe queue;
};

extern MessageQ messageQ;
