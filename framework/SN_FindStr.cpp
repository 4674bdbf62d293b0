/*
 * Matches records by a keyword and cuts a text of several words into separate keyword nodes. The
 * text passes through setValue on construction and on reading, so it is lower-cased before
 * contains compares it. splitAt hands out the first word and builds the others into an AND tree
 * with SN_Compound::join.
 */
#include "framework/SN_FindStr.h"

#include <string>
#include <vector>

#include "framework/Meta.h"
#include "framework/MetaTag.h"
#include "framework/SN_Compound.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"
#include "zqmin/zq_error.h"

namespace {

// The longest word a keyword text is cut into; longer runs make several.
constexpr size_t maxWordLength = 255;

// Empty words are never produced, so leading, trailing and repeated spaces vanish. A run of 300
// characters gives words of 255 and 45.
std::vector<std::string> wordsOf(const char* text) {
    std::vector<std::string> words;
    std::string current;
    for (const char* p = text; *p != 0; p++) {
        if (*p == ' ') {
            if (!current.empty()) {
                words.push_back(current);
                current.clear();
            }
            continue;
        }
        current.push_back(*p);
        if (current.size() == maxWordLength) {
            words.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) {
        words.push_back(current);
    }
    return words;
}

}  // namespace

SN_FindStr::SN_FindStr(const char* text) : SearchNode(FIND_STR) {
    setValue(text);
}

SN_FindStr::SN_FindStr() : SN_FindStr(nullptr) {}

SN_FindStr::~SN_FindStr() = default;

void SN_FindStr::setValue(const void* value) {
    const char* source = static_cast<const char*>(value);
    text.set(source != nullptr ? source : "");
    text.to_lower();
}

SearchNode* SN_FindStr::cloneAt(int) const {
    return new SN_FindStr(text.get());
}

bool SN_FindStr::contains(const char* value, const char* lowerText) {
    return value != nullptr && lowerText != nullptr && zq_strstr_lower(value, lowerText) != nullptr;
}

bool SN_FindStr::matchAt(Meta* meta, int) {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(meta->getTags(), &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        // The type is checked first because only a string tag's value may be read as characters.
        if (tag->getType() == TAG_STRING &&
            contains(static_cast<const char*>(tag->value()), text.get())) {
            return true;
        }
    }
    return false;
}

SearchNode* SN_FindStr::splitAt(zq_str* word, int depth) {
    std::vector<std::string> words = wordsOf(text.get());
    if (words.size() <= 1) {
        // A text of spaces only gives the empty word.
        word->set(words.empty() ? "" : words[0].c_str());
        delete this;
        return nullptr;
    }
    // The rest takes this node's place, depth levels down.
    int room = SEARCH_MAX_DEPTH - depth + 1;
    // Each later word goes in front while room lasts: "a b c d" yields the word a and the tree (d
    // (c b)). The order does not matter under AND.
    SearchNode* rest = new SN_FindStr(words[1].c_str());
    for (size_t i = 2; i < words.size(); i++) {
        SearchNode* next = new SN_FindStr(words[i].c_str());
        SearchNode* joined = SN_Compound::join(SEARCH_AND, rest, next, room, true);
        // join took neither tree, so both are freed here. word is still untouched and this node
        // keeps the whole text.
        if (joined == nullptr) {
            delete next;
            delete rest;
            return this;
        }
        rest = joined;
    }
    word->set(words[0].c_str());
    delete this;
    return rest;
}

bool SN_FindStr::toNetworkAt(zq_file* file, int) {
    // A short byte count and a zq_err both become false; the kind byte may already be written by
    // then.
    try {
        if (file->write_8(FIND_STR) != 1) {
            return false;
        }
        zq_write_string(text.get(), file);
    } catch (const zq_err&) {
        return false;
    }
    return true;
}

bool SN_FindStr::fromNetworkAt(zq_file* file, int) {
    zq_str read(file);
    setValue(read.get());
    return true;
}

int SN_FindStr::sizeAt(int) const {
    // Has to agree with what toNetworkAt writes: the keyword "abc" counts as 6.
    return 3 + text.length();
}

int SN_FindStr::costAt(int) const {
    // Ten times the cost of an integer comparison; SN_Compound adds these up over its leaves.
    return 10;
}

void SN_FindStr::toStringAt(char* buffer, int length, int) const {
    appendText(buffer, length, text.get());
}
