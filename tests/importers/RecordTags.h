// The tags of a record as one readable text, "name=value" joined by "|",
// special tags named "#<code>", string values quoted: a record's whole tag
// list, order included, compares in one assertion.
#pragma once

#include <string>

#include "client/files/FileMeta.h"
#include "framework/MetaTag.h"

namespace recordtags {

inline std::string tagsOf(FileMeta& record) {
    std::string out;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(record.getTags(), &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        if (!out.empty())
            out += "|";
        if (tag->getSpecial() != 0)
            out += "#" + std::to_string(tag->getSpecial());
        else
            out += tag->getName() ? tag->getName() : "";
        char text[256];
        tag->toString(text, sizeof text);
        if (tag->getType() == TAG_STRING)
            out += "=\"" + std::string(text) + "\"";
        else
            out += "=" + std::string(text);
    }
    return out;
}

}  // namespace recordtags
