/*
 * Owns one search tree and hands matching, sizing and network calls to its root, with null
 * standing for an empty search. Joining and splitting can put another node on top, so root is
 * replaced by what they return.
 */
#include "framework/Search.h"

#include "framework/SN_Compound.h"
#include "framework/SN_MatchAll.h"
#include "framework/SearchNode.h"
#include "zqmin/string/zq_string.h"

Search::Search() : text(), root(nullptr), alternate(false) {}

Search::~Search() {
    delete root;
}

bool Search::add(SearchNode* node, int op) {
    if (node == nullptr) {
        return false;
    }
    if (root == nullptr) {
        // A first node never passes through join, which limits the depth of later adds, so its
        // height is checked here.
        if (node->height() > SEARCH_MAX_DEPTH) {
            delete node;
            return false;
        }
        root = node;
        return true;
    }
    SearchNode* joined = SN_Compound::join(op, root, node, SEARCH_MAX_DEPTH, false);
    if (joined == nullptr) {
        delete node;
        return false;
    }
    root = joined;
    return true;
}

void Search::clear() {
    delete root;
    root = nullptr;
    text.set("");
}

bool Search::match(Meta* meta) {
    return root != nullptr && root->match(meta);
}

bool Search::toNetwork(zq_file* file) {
    return root != nullptr && root->toNetwork(file);
}

int Search::size() {
    return root != nullptr ? root->size() : 0;
}

bool Search::fromNetwork(zq_file* file) {
    clear();
    root = SearchNode::readNode(file);
    return root != nullptr;
}

const char* Search::firstWord() {
    if (text.length() == 0 && root != nullptr) {
        // split may delete the node root points to, so its result must replace root. Once the text
        // is filled, later calls return it without taking another keyword.
        root = root->split(&text);
        if (root == nullptr) {
            root = new SN_MatchAll();
        }
    }
    return text.get();
}

char* Search::toString(char* buffer, int length) {
    if (length <= 0) {
        return buffer;
    }
    zq_strncpy(buffer, "search( ", length);
    if (root != nullptr) {
        root->toString(buffer, length);
    }
    int used = zq_strlen(buffer);
    zq_strncpy(buffer + used, " )", length - used);
    return buffer;
}
