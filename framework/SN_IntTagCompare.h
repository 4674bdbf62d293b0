// SN_IntTagCompare: a condition on a named integer tag. It walks the record's
// Int tags of that name in order and matches at the first whose value
// compares with the node's value as op says (SearchCompare). Wire form: 0x03,
// the u32 value, the op byte, the tag name. An op outside 0 to 5 read from the
// wire is kept; it matches nothing.
#pragma once

#include "framework/SearchNode.h"

class SN_IntTagCompare : public SearchNode {
public:
    SN_IntTagCompare(const char* tagName, int value, int op);
    SN_IntTagCompare();
    ~SN_IntTagCompare() override;

    // Takes a pointer to an int (null: nothing).
    void setValue(const void* value) override;

    SearchNode* cloneAt(int depth) const override;
    bool matchAt(Meta* meta, int depth) override;
    bool toNetworkAt(zq_file* file, int depth) override;
    bool fromNetworkAt(zq_file* file, int depth) override;
    int sizeAt(int depth) const override;
    int costAt(int depth) const override;
    void toStringAt(char* buffer, int length, int depth) const override;

    int getValue() const { return value; }
    int getOp() const { return op; }
    const char* getTagName() const { return tagName.get(); }

private:
    int value;
    zq_str tagName;
    int op;
};
