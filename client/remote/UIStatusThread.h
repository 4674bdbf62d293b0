// UIStatusThread: the attached remote controller's status pusher. While it
// runs it waits one period, then has its controller send the download and
// upload status records the controller asked for; the controller starts and
// stops it with its push commands and stops it before it goes away.
#pragma once

#include <atomic>

#include "framework/Thread.h"

class GUIController;

class UIStatusThread : public Thread {
public:
    // No target, period 0.
    UIStatusThread() = default;
    // Does not stop the thread: its controller stops it first.
    ~UIStatusThread() override;

    // The controller whose status is pushed; null pushes nothing.
    void setController(GUIController* controller) { target = controller; }
    // Milliseconds between two pushes.
    void setPeriod(int ms) { periodMs = ms; }
    int getPeriod() const { return periodMs.load(); }

    // Stops the thread, looking every millisecond whether it has: the stop
    // runs on the socket-loop thread, which waits at most the slice that
    // the pusher is in.
    void stop();

    // Waits the period, then pushes the target's status. The wait is cut
    // short when the thread is told to stop, so a stop on the socket-loop
    // thread does not hold every connection for a whole period.
    void run() override;

private:
    // The wait is made of slices this long, between which a stop is seen.
    static constexpr int sliceMs = 20;

    std::atomic<GUIController*> target{nullptr};
    std::atomic<int> periodMs{0};
};
