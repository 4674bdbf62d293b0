// ABSocketPool: a socket loop that measures the line's capacity by trial
// instead of by smoothing the rates. It services connections like the
// client's STSocketPool, within the same per-cycle budgets, and goes through
// three phases of active time:
//   0 normal   for 300 s, then the byte counts start from 0;
//   1 counting for 45 s; then every second busy connection (more than 10000
//              bytes sent, or else received) forms the trial group;
//   2 trial    for 45 s the trial group is serviced first with the whole
//              budgets, the others only with 256 bytes each when none of the
//              group needed service; then the group's rates before and
//              during the trial tell whether the line is full, and the
//              capacities in the preferences are adjusted.
// Traffic is counted from each connection's own byte totals, against a
// baseline taken when the counting starts.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "client/socketloop/STSocketPool.h"
#include "framework/SocketPool.h"
#include "framework/containers/LL.h"
#include "zqmin/time/zq_time.h"

class Connection;

class ABSocketPool : public SocketPool {
public:
    enum { PHASE_NORMAL = 0, PHASE_COUNTING = 1, PHASE_TRIAL = 2 };
    // Active time of the normal phase, and of the counting and trial phases.
    static constexpr int normalPhaseMs = 300000;
    static constexpr int measurePhaseMs = 45000;
    // The traffic in the counting phase that makes a connection busy.
    static constexpr int64_t busyBytes = 10000;
    // The most a connection outside the trial group moves in one step of the
    // trial phase.
    static constexpr int outsiderBudget = 256;

    using Clock = STSocketPool::Clock;

    ABSocketPool();
    explicit ABSocketPool(Clock clock);
    // Destroys the trial group list, then the pool.
    ~ABSocketPool() override;

    // Phase 0, the last active cycle now, then the socket set and the thread.
    void start() override;
    // One cycle and its pause.
    void run() override;

    // One cycle without the pause; returns the pause it calls for. A base
    // library error skips the rest of the cycle with a debug line.
    int cycle();
    // Moves to the next phase once the present one has lasted long enough.
    void advancePhase();
    // Every connection's byte counts start from 0 again; phase 1.
    void resetCounters();
    // Chooses the trial group from the counting phase's ms milliseconds.
    void selectMeasured(int ms);
    // Judges the trial phase's ms milliseconds and adjusts the capacities.
    void evaluate(int ms);
    // The trial phase's service; true when nothing was serviced.
    bool serviceMeasured();
    // The normal service, as the client's loop does it; true when nothing
    // was serviced.
    bool serviceAll();
    // Moves the first connection of the list to its end.
    void rotate();
    // The new capacity from the group's rate at selection, its rate and all
    // connections' rate in the trial, and the present capacity.
    static float adjustCapacity(float rateAtSelection, float groupRate, float allRate,
                                float capacity);
    // The pending additions (already listed ones refused with a line) and
    // removals (a trial group member leaving during a measurement restarts
    // the counting at the next active cycle).
    void applyAdds();
    void applyRemoves();

    int getPhase() const { return phase; }
    int getTimeInPhase() const { return timeInPhase; }
    float getMeasuredUpRate() const { return measuredUpRate; }
    float getMeasuredDownRate() const { return measuredDownRate; }
    // Whether connection is in the trial group.
    bool inTrialGroup(Connection* connection) { return trialGroup.contains(connection); }
    int trialGroupSize() { return trialGroup.count(); }

private:
    // A connection's bytes since its counts last started from 0.
    int64_t sentSinceReset(Connection* connection);
    int64_t receivedSinceReset(Connection* connection);
    void zeroCounts(Connection* connection);

    struct Baseline {
        int64_t sent = 0;
        int64_t received = 0;
    };

    Clock clock;
    zq_time lastActive;
    // Active milliseconds in the present phase.
    int timeInPhase = 0;
    // The trial group's rates in the counting phase.
    float measuredUpRate = 0;
    float measuredDownRate = 0;
    int phase = PHASE_NORMAL;
    // Connections of the trial group, also on the connection list.
    LL trialGroup;
    // Each connection's byte totals when its counts last started from 0;
    // touched by the pool thread only.
    std::unordered_map<Connection*, Baseline> baselines;
};
