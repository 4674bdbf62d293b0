// SearchNode: one node of a search tree. The same tree is sent to servers in
// a compact wire form (the kind byte, then the node's fields) and matched
// locally against records. Leaves test keywords in any text tag, text in a
// named text tag, a named integer tag against a number, or match everything;
// compound nodes combine two subtrees.
//
// Trees read from outside may be at most SEARCH_MAX_DEPTH levels deep (the
// root is level 1), and every recursive walk stops at that depth, so no tree
// can exhaust the stack.
#pragma once

#include "zqmin/string/zq_str.h"

class Meta;
class zq_file;

// The operations of a compound node.
enum SearchOp {
    SEARCH_AND = 0,
    SEARCH_OR = 1,
    SEARCH_AND_NOT = 2,         // left and not right
    SEARCH_XOR = 3,             // exactly one of the two
    SEARCH_RIGHT_NOT_LEFT = 4,  // right and not left
};

// The comparisons of an integer condition: the tag's value on the left, the
// node's on the right, signed.
enum SearchCompare {
    COMPARE_EQ = 0,
    COMPARE_GT = 1,
    COMPARE_LT = 2,
    COMPARE_GE = 3,
    COMPARE_LE = 4,
    COMPARE_NE = 5,
};

// The deepest tree a search may hold or read; the root is level 1.
constexpr int SEARCH_MAX_DEPTH = 64;

class SearchNode {
public:
    // The node kinds, as sent in the kind byte.
    enum Kind {
        COMPOUND = 0,
        FIND_STR = 1,
        STR_TAG_COMPARE = 2,
        INT_TAG_COMPARE = 3,
        MATCH_ALL = 4,
    };

    explicit SearchNode(int kind) : kind(kind) {}
    SearchNode(const SearchNode&) = delete;
    SearchNode& operator=(const SearchNode&) = delete;
    // A compound node deletes its two children.
    virtual ~SearchNode();

    int getKind() const { return kind; }

    // The walks of a whole tree, starting at this node as the root.
    // A deep copy.
    SearchNode* clone() const { return cloneAt(1); }
    bool match(Meta* meta) { return matchAt(meta, 1); }
    // Takes the first keyword out into word and returns what remains of the
    // tree (null when nothing remains); this node may be deleted by it.
    SearchNode* split(zq_str* word) { return splitAt(word, 1); }
    // Writes the node, kind byte first, and its children.
    bool toNetwork(zq_file* file) { return toNetworkAt(file, 1); }
    // Reads the node's fields after the kind byte.
    bool fromNetwork(zq_file* file) { return fromNetworkAt(file, 1); }
    // The byte count of the wire form, children included.
    int size() const { return sizeAt(1); }
    // A weight of the subtree.
    int cost() const { return costAt(1); }
    // Appends the node as text to buffer, never past length - 1 bytes, and
    // returns buffer (which must hold a terminated text).
    char* toString(char* buffer, int length) const;

    // Sets the node's value: a text for the keyword and string condition, a
    // pointer to an int for the integer condition; the others ignore it.
    virtual void setValue(const void* value);

    // The same walks for a node at level depth. Below SEARCH_MAX_DEPTH a walk
    // goes no further: it matches nothing, writes nothing, copies nothing.
    virtual SearchNode* cloneAt(int depth) const = 0;
    virtual bool matchAt(Meta* meta, int depth) = 0;
    virtual SearchNode* splitAt(zq_str* word, int depth);
    virtual bool toNetworkAt(zq_file* file, int depth) = 0;
    virtual bool fromNetworkAt(zq_file* file, int depth) = 0;
    virtual int sizeAt(int depth) const = 0;
    virtual int costAt(int depth) const = 0;
    virtual void toStringAt(char* buffer, int length, int depth) const = 0;
    // The number of levels of the subtree; 1 for a leaf.
    virtual int height() const { return 1; }

    // Reads one node (kind byte, fields, children) as the root of a tree;
    // null for a kind above 4 (nothing more read), a node that fails, input
    // that ends early, or a tree deeper than SEARCH_MAX_DEPTH.
    static SearchNode* readNode(zq_file* file) { return readNode(file, 1); }
    static SearchNode* readNode(zq_file* file, int depth);
    // "=", ">", "<", ">=", "<=" or "!=" for the comparisons 0 to 5, "ER" for
    // any other; returns buffer (3 bytes at least).
    static char* opText(int op, char* buffer);

protected:
    // Appends text to the terminated text in buffer, cut to length - 1 bytes.
    static void appendText(char* buffer, int length, const char* text);

private:
    int kind;
};
