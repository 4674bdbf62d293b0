/*
 * Builds nodes from their wire form and supplies the defaults and text helpers that the node kinds
 * share. readNode picks the class from the kind byte, then the new object reads its own fields at
 * the same depth; a failure there yields null.
 */
#include "framework/SearchNode.h"

#include <memory>

#include "framework/SN_Compound.h"
#include "framework/SN_FindStr.h"
#include "framework/SN_IntTagCompare.h"
#include "framework/SN_MatchAll.h"
#include "framework/SN_StrTagCompare.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"
#include "zqmin/zq_error.h"

SearchNode::~SearchNode() = default;

char* SearchNode::toString(char* buffer, int length) const {
    toStringAt(buffer, length, 1);
    return buffer;
}

void SearchNode::setValue(const void*) {}

// A node with no keyword to give stays in the tree whole and leaves word untouched.
SearchNode* SearchNode::splitAt(zq_str*, int) {
    return this;
}

SearchNode* SearchNode::readNode(zq_file* file, int depth) {
    // A tree from outside deeper than this is refused as a whole.
    if (depth > SEARCH_MAX_DEPTH) {
        return nullptr;
    }
    // Holds the half-read node, so that a false result or a thrown zq_err deletes it; release
    // hands a complete one to the caller.
    std::unique_ptr<SearchNode> node;
    try {
        switch (file->read_8()) {
            case COMPOUND:
                node.reset(new SN_Compound());
                break;
            case FIND_STR:
                node.reset(new SN_FindStr());
                break;
            case STR_TAG_COMPARE:
                node.reset(new SN_StrTagCompare());
                break;
            case INT_TAG_COMPARE:
                node.reset(new SN_IntTagCompare());
                break;
            case MATCH_ALL:
                node.reset(new SN_MatchAll());
                break;
            default:
                return nullptr;
        }
        if (!node->fromNetworkAt(file, depth)) {
            return nullptr;
        }
    } catch (const zq_err&) {
        return nullptr;
    }
    return node.release();
}

char* SearchNode::opText(int op, char* buffer) {
    static const char* const texts[] = {"=", ">", "<", ">=", "<=", "!="};
    return zq_strcpy(buffer, op >= 0 && op <= COMPARE_NE ? texts[op] : "ER");
}

void SearchNode::appendText(char* buffer, int length, const char* text) {
    int used = zq_strlen(buffer);
    if (used >= length - 1 || text == nullptr) {
        return;
    }
    // With length 10 and 7 bytes used the room is 3: two more characters and the terminator.
    zq_strncpy(buffer + used, text, length - used);
}
