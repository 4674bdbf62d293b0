// MessageQ: the client's work queue, a thread that runs numbered messages one
// at a time in the order they were posted. The console, the remote
// controller, the index-server link, the hashing thread and the download code
// post messages instead of doing slow or list-changing work on their own
// threads. When the queue is empty the same thread drives the upload pool's
// and the server list's timers and, with "auto" on, connects automatically.
//
// Message codes and what becomes of their data (the queue owns the Message
// record, never its data):
//   0 load the lists          1 save the lists         2 connect (IPPort*, taken over)
//   3 disconnect              4 connect to the next queued server
//   5, 6 search on the connected server (Search*, one reference released)
//   7 more results            8, 9 extend the search over UDP (Search*, released)
//   10 download (FileMeta*, freed after the download took its copy)
//   11 remove a download (Download*, no reference)
//   12-14 pause, resume, cancel (Download*, one reference released)
//   16 rescan shared dirs     17 publish               18 add a shared file (FileMeta*)
//   20 ask a friend's files   22 open a chat call      24 redo the disk allocation
//   25 offer a peer (Peer*, one reference released)   26 reload the filter     27 merge a server list (zq_str*, freed)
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
    void post(int code, void* data, bool front = false);
    // Runs the message at the head of the queue; false when it was empty.
    bool process();

protected:
    // The clock and the pause, replaceable so that the pacing can be run on
    // a simulated clock.
    virtual void readClock(zq_time* now);
    virtual void pause(int ms);
    // Runs one message's work.
    virtual void dispatch(int code, void* data);
    // The timers of the idle pass: the upload pool, then the server list.
    virtual void idleTick(int elapsedMs);
    // Whether the idle pass should connect: "auto" is on and no server is
    // connected.
    virtual bool wantsAutoConnect();

    // The time of the last idle pass (set by start).
    zq_time lastIdle;

private:
    void idlePass();

    // Milliseconds until the next automatic connect; -1 so that the first
    // idle pass connects at once.
    int autoConnectCountdown = -1;
    // Message* in posting order; locked for each post and each head read or
    // removal, never while a message runs.
    LLsafe queue;
};

extern MessageQ messageQ;
