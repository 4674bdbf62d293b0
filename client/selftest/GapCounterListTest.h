// GapCounterListTest: the self-check of a download's counted ranges: sources
// counted, ranges requested and present, and the list's joins, each step
// compared with the exact counters it must leave.
#pragma once

#include "framework/Test.h"

class GapCounterListTest : public Test {
public:
    bool run() override;
};
