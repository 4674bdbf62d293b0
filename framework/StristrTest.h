// StristrTest: the self-check of the case-blind substring search.
#pragma once

#include "framework/Test.h"

class StristrTest : public Test {
public:
    bool run() override;
};
