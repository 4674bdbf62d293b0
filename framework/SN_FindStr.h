// SN_FindStr: a keyword. It matches a record when some text tag, whatever its
// name, contains the keyword, ignoring ASCII case. Wire form: 0x01, the text.
#pragma once

#include "framework/SearchNode.h"

class SN_FindStr : public SearchNode {
public:
    // The text is stored lower-cased (ASCII); null is the empty text.
    explicit SN_FindStr(const char* text);
    SN_FindStr();
    ~SN_FindStr() override;

    // Takes a text, stored lower-cased.
    void setValue(const void* value) override;

    SearchNode* cloneAt(int depth) const override;
    bool matchAt(Meta* meta, int depth) override;
    // Cuts the text into words at spaces (a run of more than 255 characters
    // counts as words of 255): the first goes into word, the others become an
    // AND of keywords that is returned (null when none is left; this node is
    // deleted either way). A text that would need more levels than the
    // tree has left below depth is not split.
    SearchNode* splitAt(zq_str* word, int depth) override;
    bool toNetworkAt(zq_file* file, int depth) override;
    bool fromNetworkAt(zq_file* file, int depth) override;
    int sizeAt(int depth) const override;
    int costAt(int depth) const override;
    void toStringAt(char* buffer, int length, int depth) const override;

    const char* getText() const { return text.get(); }

    // True when value contains lowerText (already lower case), comparing
    // value's bytes lower-cased: an empty or absent value contains nothing,
    // an empty text is contained in every non-empty value.
    static bool contains(const char* value, const char* lowerText);

private:
    zq_str text;
};
