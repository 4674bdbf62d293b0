// StringTableTest: shows the language texts 1 to 62 with their keys, for a
// person to read; it checks nothing.
#pragma once

#include "framework/Test.h"

class StringTableTest : public Test {
public:
    bool run() override;
};
