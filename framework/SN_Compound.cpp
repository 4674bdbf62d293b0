/*
 * Evaluates, copies, splits and serializes a search tree from one of its inner nodes, passing each
 * task to the two children with depth + 1. Matching, copying, splitting, writing, sizing and
 * printing stop descending at SEARCH_MAX_DEPTH, which bounds their recursion. A node owns its
 * children, so code that hands one over clears the pointer before deleting the node. The cached
 * height has to be refreshed after a child changes, because join decides from it whether another
 * level fits.
 */
#include "framework/SN_Compound.h"

#include <algorithm>
#include <vector>

#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

namespace {

int heightOf(const SearchNode* node) {
    return node != nullptr ? node->height() : 0;
}

// join regroups and reorders operands only for these; either change could alter the result of the
// two NOT operations.
bool associative(int op) {
    return op == SEARCH_AND || op == SEARCH_OR || op == SEARCH_XOR;
}

}  // namespace

SN_Compound::SN_Compound(int op, SearchNode* left, SearchNode* right)
    : SearchNode(COMPOUND), left(left), right(right), op(op), levels(1) {
    updateHeight();
}

SN_Compound::SN_Compound() : SN_Compound(SEARCH_AND, nullptr, nullptr) {}

SN_Compound::~SN_Compound() {
    // An explicit stack replaces recursion. Each compound taken off it loses its child pointers
    // before the delete, so its own destructor finds nothing to free and no child is deleted
    // twice.
    std::vector<SearchNode*> pending;
    if (left != nullptr) {
        pending.push_back(left);
    }
    if (right != nullptr) {
        pending.push_back(right);
    }
    while (!pending.empty()) {
        SearchNode* node = pending.back();
        pending.pop_back();
        if (node->getKind() == COMPOUND) {
            SN_Compound* compound = static_cast<SN_Compound*>(node);
            if (compound->left != nullptr) {
                pending.push_back(compound->left);
            }
            if (compound->right != nullptr) {
                pending.push_back(compound->right);
            }
            compound->left = nullptr;
            compound->right = nullptr;
        }
        delete node;
    }
}

void SN_Compound::updateHeight() {
    levels = 1 + std::max(heightOf(left), heightOf(right));
}

SearchNode* SN_Compound::cloneAt(int depth) const {
    // At the limit the copy keeps op but has no children. It matches nothing, as matchAt answers
    // for the original at this depth.
    if (depth >= SEARCH_MAX_DEPTH) {
        return new SN_Compound(op, nullptr, nullptr);
    }
    SearchNode* leftCopy = left != nullptr ? left->cloneAt(depth + 1) : nullptr;
    SearchNode* rightCopy = right != nullptr ? right->cloneAt(depth + 1) : nullptr;
    return new SN_Compound(op, leftCopy, rightCopy);
}

bool SN_Compound::matchAt(Meta* meta, int depth) {
    // A missing child, or one below the depth limit, matches nothing.
    bool deeper = depth < SEARCH_MAX_DEPTH;
    auto matchLeft = [&] { return deeper && left != nullptr && left->matchAt(meta, depth + 1); };
    auto matchRight = [&] { return deeper && right != nullptr && right->matchAt(meta, depth + 1); };
    switch (op) {
        case SEARCH_AND:
            return matchLeft() && matchRight();
        case SEARCH_OR:
            return matchLeft() || matchRight();
        // Without a right child this is the left side alone; without a left child it is false.
        case SEARCH_AND_NOT:
            return matchLeft() && !matchRight();
        case SEARCH_XOR: {
            bool l = matchLeft();
            bool r = matchRight();
            return l != r;
        }
        case SEARCH_RIGHT_NOT_LEFT:
            if (matchLeft()) {
                return false;
            }
            return matchRight();
        default:
            globalUI->print("Unknown Operation in Search");
            return false;
    }
}

// Takes one keyword out of an AND chain, trying left before right. Other operations are refused
// because only under AND must a keyword from either side hold for the whole tree. word has to be
// empty on entry: its length is the sign that left delivered one. The caller must replace its
// pointer by the result, since this node may be gone.
SearchNode* SN_Compound::splitAt(zq_str* word, int depth) {
    if (op != SEARCH_AND || depth >= SEARCH_MAX_DEPTH || left == nullptr || right == nullptr) {
        return this;
    }
    left = left->splitAt(word, depth + 1);
    if (left == nullptr) {
        SearchNode* rest = right;
        // Detached first, or the destructor would free the subtree being returned.
        right = nullptr;
        delete this;
        return rest;
    }
    if (word->length() > 0) {
        updateHeight();
        return this;
    }
    right = right->splitAt(word, depth + 1);
    if (right == nullptr) {
        SearchNode* rest = left;
        left = nullptr;
        delete this;
        return rest;
    }
    updateHeight();
    return this;
}

bool SN_Compound::toNetworkAt(zq_file* file, int depth) {
    // An incomplete node fails before its own first byte, but ancestors and earlier siblings may
    // already be in the file.
    if (left == nullptr || right == nullptr || depth >= SEARCH_MAX_DEPTH) {
        return false;
    }
    if (file->write_8(COMPOUND) != 1 || file->write_8(static_cast<uint8_t>(op)) != 1) {
        return false;
    }
    return left->toNetworkAt(file, depth + 1) && right->toNetworkAt(file, depth + 1);
}

bool SN_Compound::fromNetworkAt(zq_file* file, int depth) {
    // The kind byte has been consumed by now. The children are overwritten without being freed, so
    // the node must be childless; after a failure, a left child already read stays attached and
    // goes with this node.
    op = file->read_8();
    left = SearchNode::readNode(file, depth + 1);
    if (left == nullptr) {
        return false;
    }
    right = SearchNode::readNode(file, depth + 1);
    if (right == nullptr) {
        return false;
    }
    updateHeight();
    return true;
}

int SN_Compound::sizeAt(int depth) const {
    // The kind byte and the op byte. An AND of the keyword "ab" and a match-all node gives 2 + 5 +
    // 1 = 8.
    int total = 2;
    if (depth < SEARCH_MAX_DEPTH) {
        total += left != nullptr ? left->sizeAt(depth + 1) : 0;
        total += right != nullptr ? right->sizeAt(depth + 1) : 0;
    }
    return total;
}

int SN_Compound::costAt(int depth) const {
    if (depth >= SEARCH_MAX_DEPTH) {
        return 0;
    }
    return (left != nullptr ? left->costAt(depth + 1) : 0) +
           (right != nullptr ? right->costAt(depth + 1) : 0);
}

void SN_Compound::toStringAt(char* buffer, int length, int depth) const {
    static const char operators[] = {'&', '|', '!', 'x'};
    appendText(buffer, length, " ( ");
    if (depth < SEARCH_MAX_DEPTH && left != nullptr) {
        left->toStringAt(buffer, length, depth + 1);
    }
    // The range check also keeps op from indexing past the table; an op outside it prints as a
    // single space.
    if (op >= SEARCH_AND && op <= SEARCH_XOR) {
        char between[] = {' ', operators[op], ' ', 0};
        appendText(buffer, length, between);
    } else {
        appendText(buffer, length, " ");
    }
    if (depth < SEARCH_MAX_DEPTH && right != nullptr) {
        right->toStringAt(buffer, length, depth + 1);
    }
    appendText(buffer, length, " ) ");
}

SearchNode* SN_Compound::join(int op, SearchNode* tree, SearchNode* node, int room,
                              bool nodeFirst) {
    if (tree == nullptr || node == nullptr) {
        return nullptr;
    }
    // Example for AND, leaves counting one level: tree ((a b) c) has height 3, so adding d with
    // room 3 would need 4 levels. The shallower side c is tried with room 2, where (c d) fits, and
    // the result ((a b) (c d)) still has height 3.
    if (std::max(tree->height(), node->height()) + 1 <= room) {
        return nodeFirst ? new SN_Compound(op, node, tree) : new SN_Compound(op, tree, node);
    }
    if (!associative(op) || tree->getKind() != COMPOUND) {
        return nullptr;
    }
    SN_Compound* chain = static_cast<SN_Compound*>(tree);
    if (chain->op != op || chain->left == nullptr || chain->right == nullptr) {
        return nullptr;
    }
    // (l op r) op n is l op (r op n), and for these operations the order of
    // the operands does not change what matches: node may go into either
    // side, the shallower first.
    bool rightFirst = heightOf(chain->right) <= heightOf(chain->left);
    SearchNode** sides[2] = {rightFirst ? &chain->right : &chain->left,
                             rightFirst ? &chain->left : &chain->right};
    for (SearchNode** side : sides) {
        SearchNode* joined = join(op, *side, node, room - 1, nodeFirst);
        if (joined != nullptr) {
            *side = joined;
            // Only the successful path changes the chain; a failed attempt leaves both sides as
            // they were, so the caller still owns both trees.
            chain->updateHeight();
            return chain;
        }
    }
    return nullptr;
}
