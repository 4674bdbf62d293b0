// TestMeta: the place of the record self-check; it has nothing to check.
#pragma once

#include "framework/Test.h"

class TestMeta : public Test {
public:
    bool run() override;
};
