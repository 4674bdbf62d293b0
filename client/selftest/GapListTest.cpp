#include "client/selftest/GapListTest.h"

#include <vector>

#include "client/gaps/Gap.h"
#include "client/gaps/GapList.h"
#include "framework/UIInterface.h"

namespace {

using Gaps = std::vector<Gap>;

bool holds(GapList* list, const Gaps& expected) {
    list->lock();
    LLNode* cursor = nullptr;
    bool same = true;
    size_t i = 0;
    while (void* value = LL::iterate(list->getList(), &cursor)) {
        if (i == expected.size() || !(*static_cast<Gap*>(value) == expected[i])) {
            same = false;
            break;
        }
        ++i;
    }
    list->unlock();
    if (same && i == expected.size())
        return true;
    list->print();
    return false;
}

}  // namespace

bool GapListTest::run() {
    globalUI->println("\n GapList Test: ");
    GapList g;
    g.append(new Gap(0, 1000));
    g.fill(0, 10);
    g.addGap(100, 200);
    if (!holds(&g, {{10, 1000}}))
        return false;
    g.fill(100, 200);
    g.addGap(150, 250);
    if (!holds(&g, {{10, 100}, {150, 1000}}))
        return false;
    g.invert(1000);
    g.append(new Gap(800, 1000));
    if (!holds(&g, {{0, 10}, {100, 150}, {800, 1000}}))
        return false;
    GapList b;
    b.append(new Gap(0, 50));
    b.append(new Gap(800, 900));
    b.append(new Gap(100, 150));
    b.append(new Gap(160, 300));
    g.copyFrom(&b);
    if (!holds(&g, {{0, 50}, {800, 900}, {100, 150}, {160, 300}}))
        return false;
    g.fill(700, 850);
    g.fill(80, 155);
    g.fill(170, 180);
    g.fill(10, 60);
    if (!holds(&g, {{0, 10}, {850, 900}, {160, 170}, {180, 300}}))
        return false;
    g.fill(850, 870);
    g.fill(160, 170);
    g.fill(180, 400);
    g.addGap(100, 300);
    if (!holds(&g, {{0, 10}, {870, 900}, {100, 300}}))
        return false;
    g.fill(890, 900);
    g.fill(70, 300);
    return holds(&g, {{0, 10}, {870, 890}});
}
