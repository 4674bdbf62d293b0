#include "client/selftest/GapSyncTest.h"

#include <cstdlib>
#include <utility>

#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "client/gaps/GapCounterList.h"
#include "client/gaps/GapList.h"
#include "framework/UIInterface.h"

namespace {

constexpr int32_t fileSize = 100;
constexpr int iterations = 3000;

bool intersects(const Gap& g, const GapCounter& c) {
    return (c.start <= g.start && g.start < c.end) || (g.start < c.start && c.start < g.end);
}

// The two lists agree when no missing range lies in a present counter, and
// every present counter lies in the present ranges and in no missing one.
bool agree(GapCounterList* counters, GapList* gaps) {
    GapList present;
    present.copyFrom(gaps);
    present.invert(2000);
    LLsafe* list = counters->getList();
    list->lock();
    bool ok = true;
    LLNode* cursor = nullptr;
    while (ok) {
        GapCounter* c = static_cast<GapCounter*>(LL::iterate(list, &cursor));
        if (c == nullptr)
            break;
        if (c->count != GapCounter::present)
            continue;
        gaps->lock();
        LLNode* gapCursor = nullptr;
        while (void* value = LL::iterate(gaps->getList(), &gapCursor)) {
            if (intersects(*static_cast<Gap*>(value), *c)) {
                ok = false;
                break;
            }
        }
        gaps->unlock();
        if (ok)
            ok = present.overlaps(c->start, c->end) && !gaps->overlaps(c->start, c->end);
    }
    list->unlock();
    return ok;
}

}  // namespace

bool GapSyncTest::run() {
    globalUI->println("\n Gap Sync Test: ");
    GapCounterList counters;
    counters.init(fileSize);
    GapList gaps;
    gaps.append(new Gap(0, fileSize));
    const int seed = rand();
    srand(unsigned(seed));
    for (int i = 0; i < iterations; ++i) {
        const int op = rand() % 7;
        int32_t a = rand() % fileSize;
        int32_t b = rand() % fileSize;
        if (b < a)
            std::swap(a, b);
        if (a == b)
            continue;
        switch (op) {
            case 0:
            case 1:
                counters.addRange(a, b, 1);
                break;
            case 2:
                counters.markRequested(a, b);
                break;
            case 3:
                counters.addRange(a, b, -1);
                break;
            case 4:
                counters.unmarkRequested(a, b);
                break;
            case 5:
                counters.markHave(a, b);
                gaps.fill(a, b);
                break;
            default:
                counters.unmarkHave(a, b);
                gaps.addGap(a, b);
                break;
        }
        if (!agree(&counters, &gaps)) {
            globalUI->println("Failed: %d (%d)", seed, i);
            counters.print();
            gaps.print();
            return false;
        }
    }
    return true;
}
