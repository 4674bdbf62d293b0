// PFTest: the place of the partial-file self-check; it has nothing to check.
#pragma once

#include "framework/Test.h"

class PFTest : public Test {
public:
    bool run() override;
};
