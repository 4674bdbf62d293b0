#include "client/selftest/GapCounterListTest.h"

#include <vector>

#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "client/gaps/GapCounterList.h"
#include "framework/UIInterface.h"

namespace {

using Counters = std::vector<GapCounter>;

// A counter list that holds exactly the given counters.
class ReferenceList : public GapCounterList {
public:
    explicit ReferenceList(const Counters& values) {
        for (const GapCounter& c : values)
            counters.add(new GapCounter(c.start, c.end, c.count));
    }
};

bool sameCounters(GapCounterList* a, GapCounterList* b) {
    LLsafe* la = a->getList();
    LLsafe* lb = b->getList();
    la->lock();
    lb->lock();
    LLNode* ca = nullptr;
    LLNode* cb = nullptr;
    bool same = true;
    for (;;) {
        GapCounter* ga = static_cast<GapCounter*>(LL::iterate(la, &ca));
        GapCounter* gb = static_cast<GapCounter*>(LL::iterate(lb, &cb));
        if (ga == nullptr || gb == nullptr) {
            same = ga == gb;
            break;
        }
        if (!(*ga == *gb)) {
            same = false;
            break;
        }
    }
    lb->unlock();
    la->unlock();
    return same;
}

bool compare(GapCounterList* tested, const Counters& expected, int number) {
    ReferenceList reference(expected);
    if (sameCounters(tested, &reference))
        return true;
    globalUI->println("Test %d failed", number);
    tested->print();
    globalUI->println("Reference:");
    reference.print();
    return false;
}

}  // namespace

bool GapCounterListTest::run() {
    globalUI->println("%s", "");
    globalUI->println("\n GapCounterListTest: ");
    const Counters r0 = {{0, 500, 1}, {500, 1000, 2}, {1000, 2000, 0}};
    const Counters r1 = {{0, 20, 1001}, {20, 30, 1},    {30, 40, 1001},
                         {40, 500, 1},  {500, 1000, 2}, {1000, 2000, 0}};
    const Counters r2 = {{0, 20, 1001}, {20, 500, 1}, {500, 1000, 2}, {1000, 2000, 0}};
    const Counters r3 = {{0, 20, 1002}, {20, 400, 2},   {400, 500, 3},
                         {500, 600, 4}, {600, 1000, 3}, {1000, 2000, 0}};
    const Counters r4 = {{0, 20, 1002},     {20, 30, 2},    {30, 50, 2000}, {50, 300, 2},
                         {300, 450, 2000},  {450, 500, 3},  {500, 600, 4},  {600, 900, 3},
                         {900, 1000, 2000}, {1000, 2000, 0}};
    const Counters r5 = {{0, 20, 1002},    {20, 30, 2},   {30, 50, 2000}, {50, 300, 2},
                         {300, 450, 2000}, {450, 500, 3}, {500, 600, 4},  {600, 700, 0},
                         {700, 900, 3},    {900, 2000, 0}};
    const Counters r6 = {{0, 20, 1001}, {20, 30, 1},      {30, 50, 2000},
                         {50, 300, 2},  {300, 450, 2000}, {450, 600, 3},
                         {600, 700, 0}, {700, 900, 3},    {900, 2000, 0}};
    const Counters r7 = {{0, 600, 2000}, {600, 700, 0}, {700, 900, 3}, {900, 2000, 0}};
    const Counters r8 = {{0, 2000, 0}};
    const Counters r9 = {};

    GapCounterList list;
    list.init(2000);
    list.addRange(0, 1000, 1);
    list.addRange(500, 1000, 1);
    if (!compare(&list, r0, 0))
        return false;
    list.markRequested(0, 20);
    list.markRequested(30, 40);
    if (!compare(&list, r1, 1))
        return false;
    list.unmarkRequested(30, 40);
    list.unmarkRequested(0, 0);
    if (!compare(&list, r2, 2))
        return false;
    list.incrementGap(Gap(400, 600));
    list.incrementGap(Gap(0, 1000));
    if (!compare(&list, r3, 3))
        return false;
    list.markHave(30, 40);
    list.markHave(300, 450);
    list.markHave(900, 1000);
    list.markHave(35, 50);
    if (!compare(&list, r4, 4))
        return false;
    list.unmarkHave(900, 1000);
    list.unmarkHave(600, 700);
    if (!compare(&list, r5, 5))
        return false;
    list.decrementGap(Gap(500, 600));
    list.decrementGap(Gap(900, 1000));
    list.decrementGap(Gap(0, 50));
    if (!compare(&list, r6, 6))
        return false;
    list.markHave(0, 10);
    list.markHave(10, 50);
    list.markHave(80, 100);
    list.markHave(500, 600);
    list.markHave(100, 500);
    list.markHave(50, 90);
    if (!compare(&list, r7, 7))
        return false;
    GapCounterList copy;
    list.copyTo(&copy);
    if (!compare(&copy, r7, 8))
        return false;
    list.unmarkHave(0, 2000);
    if (!compare(&list, r8, 1))
        return false;
    list.clear();
    return compare(&list, r9, 9);
}
