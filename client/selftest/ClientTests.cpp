#include "client/selftest/ClientTests.h"

#include "client/gaps/Gap.h"
#include "client/selftest/GapCounterListTest.h"
#include "client/gaps/GapList.h"
#include "client/selftest/GapListTest.h"
#include "client/selftest/GapSyncTest.h"
#include "client/selftest/PFTest.h"
#include "client/selftest/StringTableTest.h"
#include "framework/TestList.h"
#include "framework/UIInterface.h"

void addClientTests(TestList* list) {
    list->add(new GapCounterListTest());
    list->add(new GapListTest());
    list->add(new GapSyncTest());
    list->add(new PFTest());
    list->add(new StringTableTest());
}

namespace {

bool sameGaps(GapList* a, GapList* b) {
    a->lock();
    b->lock();
    LLNode* ca = nullptr;
    LLNode* cb = nullptr;
    bool same = true;
    for (;;) {
        Gap* ga = static_cast<Gap*>(LL::iterate(a->getList(), &ca));
        Gap* gb = static_cast<Gap*>(LL::iterate(b->getList(), &cb));
        if (ga == nullptr || gb == nullptr) {
            same = ga == gb;
            break;
        }
        if (!(*ga == *gb)) {
            same = false;
            break;
        }
    }
    b->unlock();
    a->unlock();
    return same;
}

}  // namespace

bool compareGapLists(GapList* a, GapList* b) {
    // A list compared with itself is the same; locking it twice would not end.
    if (a == b || sameGaps(a, b))
        return true;
    globalUI->println("Test failed");
    a->print();
    globalUI->println("Reference:");
    b->print();
    return false;
}

bool checkPasses(const void*) {
    return true;
}
