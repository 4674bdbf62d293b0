// SN_MatchAll: a leaf that matches every record. Wire form: the byte 0x04.
#pragma once

#include "framework/SearchNode.h"

class SN_MatchAll : public SearchNode {
public:
    SN_MatchAll() : SearchNode(MATCH_ALL) {}
    ~SN_MatchAll() override;

    SearchNode* cloneAt(int depth) const override;
    bool matchAt(Meta* meta, int depth) override;
    bool toNetworkAt(zq_file* file, int depth) override;
    bool fromNetworkAt(zq_file* file, int depth) override;
    int sizeAt(int depth) const override;
    int costAt(int depth) const override;
    void toStringAt(char* buffer, int length, int depth) const override;
};
