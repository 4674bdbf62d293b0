// Search trees from the wire (the remote controller's searches). Reading
// stays within the bytes and refuses trees deeper than 64 levels; a tree that
// was read writes exactly size() bytes, which read back into a tree that
// writes them again unchanged. Matching, cost, the text form and taking out
// the first keyword hold up on every tree read.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/Meta.h"
#include "framework/MetaTag.h"
#include "framework/Search.h"
#include "framework/SearchNode.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using fuzzsupport::OutFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Meta record;
    static const bool ready = [] {
        fuzzsupport::setUpOnce();
        int size = 1000;
        record.setSpecialTag(ST_NAME, "Some Song.mp3");
        record.setSpecialTag(ST_SIZE, &size);
        record.setSpecialTag(ST_TYPE, "Audio");
        record.setTag("Artist", "a", TAG_STRING);
        return true;
    }();
    (void)ready;
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    std::unique_ptr<SearchNode> node(SearchNode::readNode(&in));
    if (node == nullptr) {
        return 0;
    }
    if (in.tell() > in.size() || node->height() > SEARCH_MAX_DEPTH) {
        std::abort();
    }
    OutFile first;
    if (!node->toNetwork(&first.file) || node->size() != first.file.size()) {
        std::abort();
    }
    zq_ram_file_class again(first.file.get_buffer(), static_cast<uint32_t>(first.file.size()), 0);
    std::unique_ptr<SearchNode> back(SearchNode::readNode(&again));
    if (back == nullptr || again.tell() != again.size()) {
        std::abort();
    }
    OutFile second;
    std::unique_ptr<SearchNode> copy(back->clone());
    if (!copy->toNetwork(&second.file) || !first.same(second)) {
        std::abort();
    }
    if (node->match(&record) != copy->match(&record)) {
        std::abort();
    }
    node->cost();
    char text[256] = "";
    node->toString(text, sizeof text);
    if (std::strlen(text) >= sizeof text) {
        std::abort();
    }
    Search search;
    search.add(node.release(), SEARCH_AND);
    search.firstWord();
    if (search.getRoot() == nullptr || search.getRoot()->height() > SEARCH_MAX_DEPTH) {
        std::abort();
    }
    OutFile rest;
    search.toNetwork(&rest.file);
    search.match(&record);
    return 0;
}
