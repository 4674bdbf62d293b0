// STSocketPool: the client's socket loop. Unlike the framework's pool it
// services every ready connection itself, on its own thread, within byte
// budgets for sending and receiving that each cycle draws from the user's
// upload and download limits and the time since the previous active cycle.
// Every 4 seconds of active cycles it folds the current upload and download
// rates into eight-sample estimates of the line's capacities, which it
// writes back into the preferences (maxUpSpeed, maxDownSpeed) for the upload
// and download pools.
//
// Limits, rates and capacities share one unit: 1 is one byte per
// millisecond. A limit of 0 (or one read as below 0) means no limit.
#pragma once

#include <functional>

#include "framework/SocketPool.h"
#include "zqmin/time/zq_time.h"

class STSocketPool : public SocketPool {
public:
    // The samples of each capacity estimate.
    static constexpr int sampleCount = 8;
    // Active time between two foldings of the rates into the estimates.
    static constexpr int rateUpdateMs = 4000;
    // The longest wait on the socket set.
    static constexpr int waitMs = 200;
    // The pause after a cycle that moved data, and after one that serviced
    // nothing or spent a budget: they set the loop's pace and the
    // granularity of the limits.
    static constexpr int busySleepMs = 10;
    static constexpr int idleSleepMs = 60;
    // The most budget a cycle may hand on to the next, in milliseconds of
    // the limit: what a step could not use (a frame that completed with
    // budget left, a socket that had less to give) is granted again, but a
    // quiet spell earns no more burst than the loop's longest wait.
    static constexpr int carryMs = waitMs;
    // A quiet spell longer than this (a day) counts as this long, so that
    // weeks without a ready socket give a cycle a bounded time.
    static constexpr int maxQuietMs = 86400000;

    // The time source; the real clock unless a test gives another.
    using Clock = std::function<zq_time()>;

    // The last active cycle is now.
    STSocketPool();
    explicit STSocketPool(Clock clock);
    ~STSocketPool() override;

    // Seeds the estimates (resetEstimates), then makes the socket set and
    // starts the thread.
    void start() override;
    // One cycle and its pause.
    void run() override;

    // One cycle without the pause; returns the pause it calls for (busySleepMs
    // or idleSleepMs). A base library error skips the rest of the cycle with
    // a debug line.
    int cycle();
    // What a cycle does once the wait reported activity: new budgets, the
    // rate folding when due, the service. Returns whether the cycle counts
    // as idle (nothing serviced or a budget spent).
    bool activeCycle();
    // Runs the step of every connection that polls ready, charging its
    // traffic against the budgets, then moves the walk's first connection to
    // the end. True when no connection was serviced.
    bool serviceConnections();
    // Folds downRate and upRate into their estimates and rewrites
    // maxDownSpeed and maxUpSpeed.
    void smoothRates();
    // What start does before the thread: no time since the last folding,
    // the last active cycle now, every sample the present capacity.
    void resetEstimates();

    // Runs connection's step for pool and charges what it moved against the
    // budgets, which never go below 0; what a step moved beyond the budget is
    // added to the overdrafts when they are given.
    static void chargedStep(Connection* connection, SocketPool* pool,
                            int64_t* sendOverdraft = nullptr, int64_t* receiveOverdraft = nullptr);
    // The budget of a cycle of ms milliseconds under limit: unlimited for a
    // limit of 0 or below, otherwise limit x ms cut toward zero, within
    // 0..kUnlimitedBudget.
    static int budgetFor(float limit, int ms);
    // The milliseconds from *last to now, 0..maxQuietMs, and *last moved on
    // by them: by the whole milliseconds counted, so the dropped fraction
    // is counted later, or to now when the clock was set back or the spell
    // was longer than maxQuietMs.
    static int elapsedSince(const zq_time& now, zq_time* last);

    float getUpSample(int index) const { return upSamples[index & 7]; }
    float getDownSample(int index) const { return downSamples[index & 7]; }
    int getUpIndex() const { return upIndex; }
    int getDownIndex() const { return downIndex; }
    int getSinceRateUpdate() const { return sinceRateUpdate; }
    int64_t getSendCarry() const { return sendCarry; }
    int64_t getReceiveCarry() const { return receiveCarry; }

private:
    // One direction of smoothRates: false when the rate is 0 and nothing
    // changed.
    static bool smooth(float rate, float* capacity, float* samples, int* index);

public:
    // The budget of a cycle of ms under limit with carry handed on (owed:
    // what stays due when the carry is a debt larger than the cycle's time
    // earns), and the carry a cycle hands on from the budget it left and what
    // it owes (overdrafts and the debt): at most carryMs of the limit, below
    // 0 for a debt. No limit: the whole budget and no carry.
    static int budgetWithCarry(float limit, int ms, int64_t carry, int64_t* owed);
    static int64_t carryAfter(float limit, int budgetLeft, int64_t owed);

private:
    Clock clock;
    // Set at construction, at start and by each cycle whose wait reported
    // activity.
    zq_time lastActive;
    // The budget of the next cycle is the limit over the measured time since
    // the last active cycle plus what this cycle left (at most carryMs of the
    // limit), or minus what its steps moved beyond it: over any stretch the
    // loop moves what the limit allows, not what whole frames per cycle
    // happen to leave of it. 0 while the direction has no limit.
    int64_t sendCarry = 0;
    int64_t receiveCarry = 0;
    int64_t sendOverdraft = 0;
    int64_t receiveOverdraft = 0;
    // Active milliseconds since the estimates were last folded.
    int sinceRateUpdate = 0;
    float upSamples[sampleCount] = {};
    int upIndex = 0;
    float downSamples[sampleCount] = {};
    int downIndex = 0;
};
