// GapSyncTest: a random walk that changes a download's counted ranges and
// its missing ranges alike and checks after every step that the two agree on
// what is present. The seed is printed on failure so the run can be repeated.
#pragma once

#include "framework/Test.h"

class GapSyncTest : public Test {
public:
    bool run() override;
};
