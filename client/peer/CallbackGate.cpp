/*
 * Limits callback dials with a time-ordered list of recently admitted IDs: admit drops expired
 * entries from the front, refuses an ID that is still listed or any ID while the list is full, and
 * otherwise appends it.
 */
#include "client/peer/CallbackGate.h"

#include "framework/IPPort.h"
#include "framework/NetworkGlobals.h"
#include "zqmin/time/zq_time.h"

CallbackGate callbackGate;

CallbackGate::~CallbackGate() {
    clear();
}

int CallbackGate::now() const {
    if (const Clock replacement = clock.load())
        return replacement();
    return milli_diff(zq_time(), programStartTime);
}

bool CallbackGate::admit(uint32_t ip, int port) {
    if (!isDialableAddress(ip, port))
        return false;
    const int at = now();
    zq_lock guard(&mutex);
    // Entries older than a minute are dropped first; they lie at the front.
    while (Entry* oldest = static_cast<Entry*>(dialled.first())) {
        // An entry made at 1000 still blocks its ID at 60999 and is dropped at 61000.
        if (at - oldest->dialledAt < redialMs)
            break;
        dialled.removeAt(0);
        delete oldest;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&dialled, &cursor)) {
        // A refusal leaves the entry's time alone, so repeated requests do not prolong the wait.
        if (static_cast<Entry*>(value)->ip == ip)
            return false;
    }
    if (dialled.count() >= maxRemembered)
        return false;
    dialled.add(new Entry{ip, at});
    return true;
}

void CallbackGate::clear() {
    zq_lock guard(&mutex);
    while (void* value = dialled.removeAt(0))
        delete static_cast<Entry*>(value);
}
