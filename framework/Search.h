// Search: a search tree, shared by the client, the work queue and the server
// connections and deleted by its last release. Its wire form is the root
// node's form with nothing in front.
#pragma once

#include "framework/containers/RefCounter.h"
#include "zqmin/string/zq_str.h"

class Meta;
class SearchNode;
class zq_file;

class Search : public RefCounter {
public:
    // Empty text, no tree, alternate false, no references.
    Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    // Deletes the tree.
    ~Search() override;

    // Takes node: with no tree it becomes the root, otherwise the root becomes
    // SN_Compound(op, old root, node), so adds with AND build ((a AND b) AND
    // c). A tree that would pass SEARCH_MAX_DEPTH levels is regrouped within
    // a chain of AND, OR or XOR (which matches the same records); where that
    // is not possible the node is deleted and the result is false.
    bool add(SearchNode* node, int op);
    // Deletes the tree and empties the text; the alternate flag stays.
    void clear();
    // The root's match; false for an empty search.
    bool match(Meta* meta);
    SearchNode* getRoot() { return root; }

    // The root's wire form; false, with nothing written, for an empty search.
    bool toNetwork(zq_file* file);
    // The root's size; 0 for an empty search.
    int size();
    // clear, then reads a tree; true when a root was read.
    bool fromNetwork(zq_file* file);

    // While the text is empty and there is a tree, moves the tree's first
    // keyword into the text; when nothing of the tree remains, the root
    // becomes match-all. Returns the text.
    const char* firstWord();
    // "search( ", the tree's text, " )" over buffer's old content, cut to
    // length - 1 bytes; returns buffer.
    char* toString(char* buffer, int length);

    // Chooses the alternate search messages.
    bool isAlternate() const { return alternate; }
    void setAlternate(bool value) { alternate = value; }

private:
    zq_str text;
    // Owned; null for an empty search.
    SearchNode* root;
    bool alternate;
};
