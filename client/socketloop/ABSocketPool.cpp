/*
 * Services the pool's connections within send and receive budgets and, along the way, estimates
 * how much the line can carry. Each cycle waits for the sockets, sets the budgets from the time
 * passed, advances the phase, services connections and finally applies queued adds and removes.
 * The phases run from normal to counting to trial and back: counting measures the traffic, the
 * trial favours every second busy connection, and comparing the two adjusts the preferences'
 * maximum speeds. List changes wait for the cycle's end so that no servicing walk meets a
 * destroyed connection.
 */
#include "client/socketloop/ABSocketPool.h"

#include <algorithm>
#include <utility>

#include "client/settings/Preferences.h"
#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_socket_set.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/zq_error.h"

namespace {

zq_time realClock() {
    return zq_time();
}

// At or below this rate (bytes per millisecond) a measured group is too slow
// to judge the line by.
constexpr float minJudgedRate = 1.0f;
// How much faster the group may get under priority and still count as not
// having gained: the line was full.
constexpr float noGainMargin = 0.09f;
// A full line is taken to carry this much more than was seen on it.
constexpr float fullLineFactor = 1.125f;

// What is left of saved once a step moved from before to after; totals that
// went back (cleared by the link itself) moved nothing.
int budgetLeft(int saved, int64_t before, int64_t after) {
    // With 1000 saved and totals going from 500 to 800, 700 is left; a step that moved 1200 leaves
    // 0, never a negative budget.
    const int64_t moved = after > before ? after - before : 0;
    return static_cast<int>(std::clamp<int64_t>(saved - moved, 0, kUnlimitedBudget));
}

}  // namespace

ABSocketPool::ABSocketPool() : ABSocketPool(Clock(realClock)) {}

// The parameter hides the member and may have been moved from, so the body has to call
// this->clock.
ABSocketPool::ABSocketPool(Clock clock) : clock(clock ? std::move(clock) : Clock(realClock)) {
    lastActive = this->clock();
}

ABSocketPool::~ABSocketPool() = default;

// The phase and the clock mark are set before the thread starts using them; otherwise the time
// spent stopped would count as elapsed and swell the first budgets.
void ABSocketPool::start() {
    if (getState() != STOPPED) {
        return;
    }
    phase = PHASE_NORMAL;
    lastActive = clock();
    SocketPool::start();
}

void ABSocketPool::run() {
    zq_milli_sleep(cycle());
}

// Gives the pause before the next cycle. idle stays true when no socket was ready or when
// servicing raised an error, so both lead to the idle pause.
int ABSocketPool::cycle() {
    bool idle = true;
    try {
        if (socketSet != nullptr && socketSet->wait(STSocketPool::waitMs) > 0) {
            const int elapsed = STSocketPool::elapsedSince(clock(), &lastActive);
            receiveBudget = STSocketPool::budgetFor(preferences.userMaxDownF, elapsed);
            sendBudget = STSocketPool::budgetFor(preferences.userMaxUpF, elapsed);
            // Grows only in cycles where a socket was ready, so a quiet spell is added at the next
            // active cycle.
            timeInPhase += elapsed;
            // Comes before the servicing, so a phase entered now already decides how this cycle
            // serves the connections.
            advancePhase();
            idle = phase == PHASE_TRIAL ? serviceMeasured() : serviceAll();
            // With a budget used up, sockets may stay ready without being allowed to move data;
            // the idle pause keeps the loop from spinning on them.
            if (sendBudget.load() == 0 || receiveBudget.load() == 0) {
                idle = true;
            }
        }
        // Adds go first so that a connection queued for both is on the list when its removal is
        // applied; the other way round it would be destroyed and then added. Both run in quiet
        // cycles too.
        applyAdds();
        applyRemoves();
    } catch (const zq_err&) {
        globalUI->debug("*** Exception in socketpool::run()\n");
    }
    return idle ? STSocketPool::idleSleepMs : STSocketPool::busySleepMs;
}

// Normal lasts until timeInPhase passes normalPhaseMs, the other two until it passes
// measurePhaseMs. The real length, which can exceed the limit, is handed on so that rates are
// divided by the time actually measured.
void ABSocketPool::advancePhase() {
    if (phase == PHASE_NORMAL) {
        if (timeInPhase > normalPhaseMs) {
            resetCounters();
            timeInPhase = 0;
        }
        return;
    }
    if (timeInPhase > measurePhaseMs) {
        const int ms = timeInPhase;
        if (phase == PHASE_COUNTING) {
            selectMeasured(ms);
        } else {
            evaluate(ms);
        }
        timeInPhase = 0;
    }
}

// Only the baselines move; the connections' own totals are left alone.
void ABSocketPool::resetCounters() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&connections, &cursor)) {
        zeroCounts(static_cast<Connection*>(value));
    }
    phase = PHASE_COUNTING;
}

// Ends the counting phase. Of four busy senders A, B, C and D, A and C form the group while B and
// D are passed over. A connection busy both ways counts as a sender. One sender and one receiver
// both join, which leaves nobody to compare with, so no trial follows.
void ABSocketPool::selectMeasured(int ms) {
    trialGroup.clear();
    int64_t allSent = 0, allReceived = 0, groupSent = 0, groupReceived = 0;
    // Every second busy connection joins, the first one included; senders
    // and receivers alternate separately.
    bool senderJoins = true, receiverJoins = true;
    bool passedOver = false;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&connections, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        const int64_t sent = sentSinceReset(connection);
        const int64_t received = receivedSinceReset(connection);
        allSent += sent;
        allReceived += received;
        bool* joins = nullptr;
        if (sent > busyBytes) {
            joins = &senderJoins;
        } else if (received > busyBytes) {
            joins = &receiverJoins;
        }
        if (joins != nullptr) {
            if (*joins) {
                trialGroup.add(connection);
                groupSent += sent;
                groupReceived += received;
            } else {
                passedOver = true;
            }
            *joins = !*joins;
        }
        // Every connection is zeroed here, in the group or not, so that the trial's counts all
        // start at the same moment.
        zeroCounts(connection);
    }
    // Rates are bytes per millisecond; the floor of 1 keeps the division defined.
    const float span = static_cast<float>(ms > 0 ? ms : 1);
    if (passedOver) {
        measuredUpRate = static_cast<float>(groupSent) / span;
        measuredDownRate = static_cast<float>(groupReceived) / span;
        phase = PHASE_TRIAL;
        return;
    }
    // Nothing to compare the group with: what was seen can only raise the
    // capacities.
    const float up = static_cast<float>(allSent) / span;
    const float down = static_cast<float>(allReceived) / span;
    if (up > preferences.maxUpSpeed) {
        preferences.maxUpSpeed = up;
    }
    if (down > preferences.maxDownSpeed) {
        preferences.maxDownSpeed = down;
    }
    trialGroup.clear();
    phase = PHASE_NORMAL;
}

// Ends the trial by comparing the group's rates under priority with those it had at selection. The
// group itself is kept until the next selection clears it, so applyRemoves must still take
// connections out of it.
void ABSocketPool::evaluate(int ms) {
    phase = PHASE_NORMAL;
    int64_t groupSent = 0, groupReceived = 0, allSent = 0, allReceived = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&trialGroup, &cursor)) {
        groupSent += sentSinceReset(static_cast<Connection*>(value));
        groupReceived += receivedSinceReset(static_cast<Connection*>(value));
    }
    cursor = nullptr;
    while (void* value = LL::iterate(&connections, &cursor)) {
        allSent += sentSinceReset(static_cast<Connection*>(value));
        allReceived += receivedSinceReset(static_cast<Connection*>(value));
    }
    const float span = static_cast<float>(ms > 0 ? ms : 1);
    preferences.maxUpSpeed =
        adjustCapacity(measuredUpRate, static_cast<float>(groupSent) / span,
                       static_cast<float>(allSent) / span, preferences.maxUpSpeed);
    preferences.maxDownSpeed =
        adjustCapacity(measuredDownRate, static_cast<float>(groupReceived) / span,
                       static_cast<float>(allReceived) / span, preferences.maxDownSpeed);
}

// With a selection rate of 10, a group at 10.05 has not gained: 40 in total against a capacity of
// 30 gives 45. A group at 15 has gained: a total of 60 replaces a capacity of 50, while a total of
// 20 lowers it by a third of the gap, to 40. From a selection rate of 1 or less the capacity can
// only rise.
float ABSocketPool::adjustCapacity(float rateAtSelection, float groupRate, float allRate,
                                   float capacity) {
    if (rateAtSelection > minJudgedRate) {
        if (allRate == 0) {
            return capacity;
        }
        if (groupRate <= rateAtSelection + noGainMargin) {
            // Priority did not make the group faster: the line was full.
            return std::max(capacity, fullLineFactor * allRate);
        }
        if (allRate > capacity) {
            return allRate;
        }
        return capacity - (capacity - allRate) / 3;
    }
    return allRate > capacity ? allRate : capacity;
}

// Returns true when nothing was serviced. The group is served first with the whole budget, and the
// second walk runs only if no member had work.
bool ABSocketPool::serviceMeasured() {
    bool serviced = false;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&trialGroup, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        if (connection->poll()) {
            serviced = true;
            STSocketPool::chargedStep(connection, this);
        }
    }
    if (!serviced) {
        // Only while the group needs nothing do the others move, and only a
        // little each.
        cursor = nullptr;
        while (void* value = LL::iterate(&connections, &cursor)) {
            Connection* connection = static_cast<Connection*>(value);
            if (!connection->poll()) {
                continue;
            }
            serviced = true;
            // The step may draw on no more than outsiderBudget, so the real budget is set aside
            // and afterwards put back less what the step moved: 5000 saved and 200 sent leaves
            // 4800 for the next connection.
            const int savedSend = sendBudget.load();
            const int savedReceive = receiveBudget.load();
            sendBudget = std::min(savedSend, outsiderBudget);
            receiveBudget = std::min(savedReceive, outsiderBudget);
            const int64_t sentBefore = connection->getBytesSent();
            const int64_t receivedBefore = connection->getBytesReceived();
            connection->doTask(this);
            sendBudget = budgetLeft(savedSend, sentBefore, connection->getBytesSent());
            receiveBudget =
                budgetLeft(savedReceive, receivedBefore, connection->getBytesReceived());
        }
        // The zero-budget test in cycle then does not mark this cycle idle; the next cycle with a
        // ready socket sets both budgets anew before it services anything.
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
    }
    rotate();
    return !serviced;
}

// The connection served first has first call on the budget, so it moves to the back afterwards: A,
// B, C becomes B, C, A. It is moved by pointer, and only if it is still on the list.
bool ABSocketPool::serviceAll() {
    bool serviced = false;
    void* firstAtStart = connections.first();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&connections, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        if (connection->poll()) {
            serviced = true;
            STSocketPool::chargedStep(connection, this);
        }
    }
    if (firstAtStart != nullptr && connections.remove(firstAtStart)) {
        connections.add(firstAtStart);
    }
    return !serviced;
}

void ABSocketPool::rotate() {
    if (void* first = connections.removeAt(0)) {
        connections.add(first);
    }
}

void ABSocketPool::applyAdds() {
    applyAdditions();
}

// Clears every place that holds the pointer, namely the group, the list and the baselines, before
// destroying the connection.
void ABSocketPool::applyRemoves() {
    LL removals;
    takeRemovals(&removals);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&removals, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        // The removal stands first in the condition so that it happens in any phase; testing the
        // phase first would leave a dangling pointer in the group of a finished trial.
        if (trialGroup.remove(connection) && phase != PHASE_NORMAL) {
            // A measurement that lost a member of its group means nothing:
            // the counting starts again at the next active cycle.
            phase = PHASE_NORMAL;
            // Sits exactly at the limit, so any further elapsed time starts a new counting phase
            // without another full normal phase.
            timeInPhase = normalPhaseMs;
        }
        if (connections.remove(connection)) {
            count--;
        }
        // Baselines are keyed by address: a later connection allocated at the same one would
        // otherwise start from this one's totals.
        baselines.erase(connection);
        connection->destroy();
    }
}

// A base of 1000 and a total of 1500 give 500; a total of 200 gives 200. A connection without a
// baseline, such as one added since the last zeroCounts, counts from zero.
int64_t ABSocketPool::sentSinceReset(Connection* connection) {
    const int64_t now = connection->getBytesSent();
    auto found = baselines.find(connection);
    const int64_t base = found != baselines.end() ? found->second.sent : 0;
    // Totals that went back were cleared by the link itself.
    return now >= base ? now - base : now;
}

int64_t ABSocketPool::receivedSinceReset(Connection* connection) {
    const int64_t now = connection->getBytesReceived();
    auto found = baselines.find(connection);
    const int64_t base = found != baselines.end() ? found->second.received : 0;
    return now >= base ? now - base : now;
}

// Creates the baseline or overwrites it, for both directions at once.
void ABSocketPool::zeroCounts(Connection* connection) {
    baselines[connection] = Baseline{connection->getBytesSent(), connection->getBytesReceived()};
}
