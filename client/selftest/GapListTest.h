// GapListTest: the self-check of the missing ranges of a file: ranges filled,
// put back, inverted and copied, each step compared with the exact gaps it
// must leave.
#pragma once

#include "framework/Test.h"

class GapListTest : public Test {
public:
    bool run() override;
};
