#include "client/socketloop/STSocketPool.h"

#include <cmath>
#include <utility>

#include "client/settings/Preferences.h"
#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_socket_set.h"
#include "zqmin/zq_error.h"

namespace {

zq_time realClock() {
    return zq_time();
}

// What a step moved beyond what the budget had left: the budget never goes
// below 0. A link that clears its own totals during its step (the remote
// controller's) moved nothing as far as the budgets know.
void charge(std::atomic<int>& budget, int64_t moved, int64_t* overdraft) {
    if (moved < 0) {
        moved = 0;
    }
    int64_t left = static_cast<int64_t>(budget.load()) - moved;
    if (left < 0) {
        if (overdraft != nullptr) {
            *overdraft -= left;
        }
        left = 0;
    }
    if (left > kUnlimitedBudget) {
        left = kUnlimitedBudget;
    }
    budget = static_cast<int>(left);
}

}  // namespace

STSocketPool::STSocketPool() : STSocketPool(Clock(realClock)) {}

STSocketPool::STSocketPool(Clock clock) : clock(clock ? std::move(clock) : Clock(realClock)) {
    lastActive = this->clock();
}

STSocketPool::~STSocketPool() = default;

void STSocketPool::start() {
    if (getState() != STOPPED) {
        return;
    }
    resetEstimates();
    SocketPool::start();
}

void STSocketPool::resetEstimates() {
    sinceRateUpdate = 0;
    lastActive = clock();
    for (int i = 0; i < sampleCount; i++) {
        upSamples[i] = preferences.maxUpSpeed;
        downSamples[i] = preferences.maxDownSpeed;
    }
    upIndex = 0;
    downIndex = 0;
}

void STSocketPool::run() {
    zq_milli_sleep(cycle());
}

int STSocketPool::cycle() {
    bool idle = true;
    try {
        if (socketSet != nullptr && socketSet->wait(waitMs) > 0) {
            idle = activeCycle();
        }
        applyPending();
    } catch (const zq_err&) {
        globalUI->debug("*** Exception in stsocketpool::run()\n");
    }
    return idle ? idleSleepMs : busySleepMs;
}

bool STSocketPool::activeCycle() {
    const int elapsed = elapsedSince(clock(), &lastActive);
    // The time since the last active cycle, plus what the last one left or
    // owes, within carryMs of the limit: a quiet spell earns little burst.
    const float downLimit = preferences.userMaxDownF;
    const float upLimit = preferences.userMaxUpF;
    int64_t receiveOwed = 0;
    int64_t sendOwed = 0;
    receiveBudget = budgetWithCarry(downLimit, elapsed, receiveCarry, &receiveOwed);
    sendBudget = budgetWithCarry(upLimit, elapsed, sendCarry, &sendOwed);
    receiveOverdraft = 0;
    sendOverdraft = 0;

    sinceRateUpdate += elapsed;
    if (sinceRateUpdate > rateUpdateMs) {
        smoothRates();
        sinceRateUpdate = 0;
    }

    bool idle = serviceConnections();
    receiveCarry = carryAfter(downLimit, receiveBudget.load(), receiveOverdraft + receiveOwed);
    sendCarry = carryAfter(upLimit, sendBudget.load(), sendOverdraft + sendOwed);
    if (sendBudget.load() == 0 || receiveBudget.load() == 0) {
        idle = true;
    }
    return idle;
}

int STSocketPool::budgetWithCarry(float limit, int ms, int64_t carry, int64_t* owed) {
    *owed = 0;
    const int64_t base = budgetFor(limit, ms);
    if (base >= kUnlimitedBudget) {
        return kUnlimitedBudget;
    }
    const int64_t budget = base + carry;
    if (budget <= 0) {
        // Still owed after this cycle's time: no budget, the rest stays due.
        *owed = -budget;
        return 0;
    }
    return budget < kUnlimitedBudget ? static_cast<int>(budget) : kUnlimitedBudget;
}

int64_t STSocketPool::carryAfter(float limit, int budgetLeft, int64_t owed) {
    const int64_t cap = budgetFor(limit, carryMs);
    if (cap >= kUnlimitedBudget) {
        return 0;
    }
    const int64_t carry = static_cast<int64_t>(budgetLeft) - owed;
    return carry < cap ? carry : cap;
}

int STSocketPool::elapsedSince(const zq_time& now, zq_time* last) {
    const int64_t since = milli_diff64(now, *last);
    if (since < 0 || since > maxQuietMs) {
        // A clock set back gives no budget rather than a negative one, and a
        // spell past maxQuietMs no more than that.
        *last = now;
        return since < 0 ? 0 : maxQuietMs;
    }
    // Advanced by the whole milliseconds granted, not set to now: the
    // fraction of a millisecond that the count drops is granted in a later
    // cycle instead of being lost every cycle (about 1 % of a limit at the
    // loop's pace).
    last->add_ms(static_cast<int>(since));
    return static_cast<int>(since);
}

int STSocketPool::budgetFor(float limit, int ms) {
    // Also a limit that is not a number: no limit rather than no traffic.
    if (!(limit > 0)) {
        return kUnlimitedBudget;
    }
    const double budget = std::trunc(static_cast<double>(limit) * static_cast<double>(ms));
    if (!(budget > 0)) {
        return 0;
    }
    if (budget >= static_cast<double>(kUnlimitedBudget)) {
        return kUnlimitedBudget;
    }
    return static_cast<int>(budget);
}

void STSocketPool::chargedStep(Connection* connection, SocketPool* pool, int64_t* sendOverdraft,
                               int64_t* receiveOverdraft) {
    const int64_t sentBefore = connection->getBytesSent();
    const int64_t receivedBefore = connection->getBytesReceived();
    // The step may ask for the connection's removal; it is destroyed only
    // when the pending requests are applied, after the walk.
    connection->doTask(pool);
    charge(sendBudget, connection->getBytesSent() - sentBefore, sendOverdraft);
    charge(receiveBudget, connection->getBytesReceived() - receivedBefore, receiveOverdraft);
}

bool STSocketPool::serviceConnections() {
    bool serviced = false;
    void* firstAtStart = connections.first();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&connections, &cursor)) {
        Connection* connection = static_cast<Connection*>(value);
        if (!connection->poll()) {
            continue;
        }
        serviced = true;
        chargedStep(connection, this, &sendOverdraft, &receiveOverdraft);
    }
    // Each cycle starts with another connection, so no connection always
    // gets the whole budget first.
    if (firstAtStart != nullptr && connections.remove(firstAtStart)) {
        connections.add(firstAtStart);
    }
    return !serviced;
}

void STSocketPool::smoothRates() {
    float down = preferences.maxDownSpeed;
    if (smooth(preferences.downRate, &down, downSamples, &downIndex)) {
        preferences.maxDownSpeed = down;
    }
    float up = preferences.maxUpSpeed;
    if (smooth(preferences.upRate, &up, upSamples, &upIndex)) {
        preferences.maxUpSpeed = up;
    }
}

bool STSocketPool::smooth(float rate, float* capacity, float* samples, int* index) {
    if (rate == 0) {
        return false;
    }
    const float current = *capacity;
    // Below the estimate it drops by a quarter of the gap; above it, it rises
    // at once.
    const float sample = rate >= current ? rate : (rate + 3 * current) / 4;
    samples[*index] = sample;
    *index = (*index + 1) % sampleCount;
    float sum = 0;
    for (int i = 0; i < sampleCount; i++) {
        sum += samples[i];
    }
    float mean = sum / sampleCount;
    if (rate > mean) {
        mean = rate;
    }
    *capacity = mean;
    return true;
}
