// Hash32Test: the self-check of the 32-bit-key hash table: values kept per
// key in the order added, removal of one value, of the last value of a key,
// and of a value not stored under the key.
#pragma once

#include "framework/Test.h"

class Hash32Test : public Test {
public:
    bool run() override;
};
