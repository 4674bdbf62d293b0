// SN_Compound: a node that combines two subtrees by one of the operations of
// SearchOp. Wire form: 0x00, the op byte, the left node, the right node. An
// op outside 0 to 4 read from the wire is kept; it matches nothing.
#pragma once

#include "framework/SearchNode.h"

class SN_Compound : public SearchNode {
public:
    // Takes both children.
    SN_Compound(int op, SearchNode* left, SearchNode* right);
    // No children, op AND; filled by reading.
    SN_Compound();
    // Deletes both subtrees (without recursion, whatever their depth).
    ~SN_Compound() override;

    SearchNode* cloneAt(int depth) const override;
    bool matchAt(Meta* meta, int depth) override;
    SearchNode* splitAt(zq_str* word, int depth) override;
    bool toNetworkAt(zq_file* file, int depth) override;
    bool fromNetworkAt(zq_file* file, int depth) override;
    int sizeAt(int depth) const override;
    int costAt(int depth) const override;
    void toStringAt(char* buffer, int length, int depth) const override;
    int height() const override { return levels; }

    int getOp() const { return op; }
    const SearchNode* getLeft() const { return left; }
    const SearchNode* getRight() const { return right; }

    // Combines tree and node by op into a tree of at most room levels, node
    // after tree (or before it with nodeFirst). When a plain new compound
    // would be too deep and op is AND, OR or XOR, node is grouped into the
    // shallower part of a chain of that op instead, which matches the same
    // records. Takes both and returns the result, or returns null and takes
    // neither when the tree cannot be kept within room levels.
    static SearchNode* join(int op, SearchNode* tree, SearchNode* node, int room, bool nodeFirst);

private:
    // Recomputes levels from the children.
    void updateHeight();

    SearchNode* left;
    SearchNode* right;
    int op;
    // Levels of this subtree, kept as the children change.
    int levels;
};
