// SN_StrTagCompare: a text condition on a named tag. It matches a record when
// some text tag whose name equals the tag name byte for byte contains the
// value, ignoring ASCII case. A special tag is named by its one-byte code
// string. Wire form: 0x02, the value, the tag name.
#pragma once

#include "framework/SearchNode.h"

class SN_StrTagCompare : public SearchNode {
public:
    // The value is stored lower-cased (ASCII; null is the empty text), the
    // tag name as given.
    SN_StrTagCompare(const char* tagName, const char* value);
    SN_StrTagCompare();
    ~SN_StrTagCompare() override;

    // Takes a text, stored lower-cased.
    void setValue(const void* value) override;

    SearchNode* cloneAt(int depth) const override;
    bool matchAt(Meta* meta, int depth) override;
    bool toNetworkAt(zq_file* file, int depth) override;
    bool fromNetworkAt(zq_file* file, int depth) override;
    int sizeAt(int depth) const override;
    int costAt(int depth) const override;
    void toStringAt(char* buffer, int length, int depth) const override;

    const char* getValue() const { return value.get(); }
    const char* getTagName() const { return tagName.get(); }

private:
    zq_str value;
    zq_str tagName;
};
