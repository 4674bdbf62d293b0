#include "client/gaps/DLProgress.h"

#include <cstdint>

#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "client/gaps/GapList.h"
#include "client/settings/Preferences.h"
#include "framework/MD4Hash.h"
#include "framework/containers/BoolArray.h"

namespace {

constexpr int64_t partSize = MD4Hash::partSize;

GapCounter* counterOf(void* value) {
    return static_cast<GapCounter*>(value);
}

// Part i's end, start + 9,728,000, held in a signed 32-bit offset: the last
// part of a file just under 2 GiB would pass 2^31 - 1 and turn negative, and
// that part would never be picked. Every end past the file is cut to the
// file size where it is used, so the clamp changes no result.
int32_t partEnd(int64_t partStart) {
    const int64_t end = partStart + partSize;
    return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

// Records of lower count stand first; among equal counts the later comes
// first (the list's insertion sort places each before the first already
// placed record whose count is not below its own).
bool rarerOrEqual(void* a, void* b) {
    return counterOf(a)->count <= counterOf(b)->count;
}

}  // namespace

DLProgress::~DLProgress() {
    clearPartRecords();
}

void DLProgress::clearPartRecords() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&partRecords, &cursor)) {
        delete counterOf(value);
    }
    partRecords.clear();
}

void DLProgress::init(GapList* missing, int32_t fileSize) {
    clear();
    clearPartRecords();
    GapList present;
    missing->copyTo(&present);
    present.invert(fileSize);
    GapCounterList::init(fileSize);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(present.getList(), &cursor)) {
        Gap* g = static_cast<Gap*>(value);
        markHave(g->start, g->end);
    }
    const int64_t parts = fileSize / partSize + 1;
    for (int64_t i = 0; i < parts; i++) {
        const int64_t start = i * partSize;
        if (missing->overlaps(static_cast<int32_t>(start), partEnd(start))) {
            partRecords.add(new GapCounter(static_cast<int32_t>(start), partEnd(start), 0));
        }
    }
    partRecords.shuffle();
}

void DLProgress::addSource(const BoolArray* bitmap) {
    countSource(bitmap, 1);
}

void DLProgress::removeSource(const BoolArray* bitmap) {
    countSource(bitmap, -1);
}

void DLProgress::countSource(const BoolArray* bitmap, int32_t delta) {
    if (bitmap == nullptr) {
        return;
    }
    bool changed = false;
    // The map comes from a peer and may have up to 65,535 bits; part starts
    // are computed in 64 bits so that no bit wraps onto a part of the file.
    const int bits = bitmap->size();
    for (int i = 0; i < bits; i++) {
        if (!bitmap->get(i)) {
            continue;
        }
        const int64_t start = i * partSize;
        if (start > size) {
            break;
        }
        addRange(static_cast<int32_t>(start), partEnd(start), delta);
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&partRecords, &cursor)) {
            GapCounter* record = counterOf(value);
            if (record->start == start) {
                record->count += delta;
                changed = true;
                break;
            }
        }
    }
    if (changed) {
        partRecords.sort(rarerOrEqual);
    }
}

void DLProgress::partMissingAgain(int part, const std::vector<const BoolArray*>& maps) {
    const int64_t start = int64_t(part) * partSize;
    if (part < 0 || start > size) {
        return;
    }
    int offered = 0;
    for (const BoolArray* map : maps) {
        if (map != nullptr && part < map->size() && map->get(part)) {
            addRange(static_cast<int32_t>(start), partEnd(start), 1);
            offered++;
        }
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&partRecords, &cursor)) {
        if (counterOf(value)->start == start) {
            return;
        }
    }
    // A part that was whole when the progress was built (a resumed file) has
    // no record yet: without one it would never be asked for again.
    partRecords.add(new GapCounter(static_cast<int32_t>(start), partEnd(start), offered));
    partRecords.sort(rarerOrEqual);
}

bool DLProgress::pickRange(const BoolArray* bitmap, int32_t* start, int32_t* end) {
    if (bitmap == nullptr) {
        return false;
    }
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&partRecords, &cursor)) {
        GapCounter* record = counterOf(value);
        if (!bitmap->get(static_cast<int>(record->start / partSize))) {
            continue;
        }
        int32_t s, e;
        if (findFreeRange(record->start, record->end, &s, &e)) {
            markRequested(s, e);
            *start = s;
            *end = e;
            return true;
        }
    }
    return false;
}

bool DLProgress::findFreeRange(int32_t start, int32_t end, int32_t* outStart, int32_t* outEnd) {
    // The counters are changed only under the download's lock, which the
    // caller holds; the hashing thread's have-mark removal is the exception,
    // so the walk holds the counters' own lock as well.
    counters.lock();
    bool found = false;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&counters, &cursor)) {
        GapCounter* c = counterOf(value);
        if (c->count >= GapCounter::requested) {
            continue;
        }
        const int32_t s = start > c->start ? start : c->start;
        int32_t e = end < c->end ? end : c->end;
        if (s >= e) {
            continue;
        }
        const uint32_t block = static_cast<uint32_t>(preferences.pSize.load());
        if (static_cast<uint64_t>(static_cast<int64_t>(e) - s) > block) {
            e = static_cast<int32_t>(s + static_cast<int64_t>(block));
        }
        *outStart = s;
        *outEnd = e;
        found = true;
        break;
    }
    counters.unlock();
    return found;
}
