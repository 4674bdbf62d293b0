// The client's self-checks that the console command "test" runs after the
// framework's: gap counters, gap lists, the two kept in step, partial files
// and the language texts.
#pragma once

class GapList;
class TestList;

// Appends GapCounterListTest, GapListTest, GapSyncTest, PFTest and
// StringTableTest, in that order.
void addClientTests(TestList* list);

// Whether a and b hold the same gaps at the same positions. On a difference
// it prints "Test failed", a, "Reference:" and b.
bool compareGapLists(GapList* a, GapList* b);

// The check of a self-test that has nothing to verify about its subject:
// it always passes, whatever it is given.
bool checkPasses(const void* subject);
