// StrtokTest: the self-check of the tokeniser: tokens between delimiters,
// leading delimiters skipped, a token longer than the buffer continued, and
// a text of delimiters only.
#pragma once

#include "framework/Test.h"

class StrtokTest : public Test {
public:
    bool run() override;
};
