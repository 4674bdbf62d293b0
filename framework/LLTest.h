// LLTest: the self-check of the list: values unlinked while the list is
// walked land exactly once outside it and the rest keep their order; then a
// list of letters is shown before and after two shuffles.
#pragma once

#include "framework/IPPort.h"
#include "framework/Test.h"
#include "framework/containers/LL.h"

class LLTest : public Test {
public:
    LLTest() = default;
    // Deletes the pairs still held.
    ~LLTest() override;
    bool run() override;

private:
    static constexpr int pairCount = 50;

    // One walk that unlinks each pair whose first number is the current
    // target into its slot; each unlink draws a new target.
    void removeTarget(int target);
    // Every number is in exactly one of the two places, and the list still
    // ascends.
    bool check();
    void release();

    LL pairs;
    IPPort* removed[pairCount] = {};
};
