// TestBoolArray: the self-check of the bit array: bits set and cleared, and
// the array written to a memory file and read back.
#pragma once

#include "framework/Test.h"

class TestBoolArray : public Test {
public:
    bool run() override;
};
