#include "framework/Meta.h"

#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"
#include "zqmin/zq_error.h"

namespace {

// The smallest tag form: type byte, empty name, a one-byte Bool value. A tag
// count beyond the input's bytes divided by this cannot be real.
constexpr int minTagSize = 4;
// No record from the network carries more than a few dozen tags; a count
// above this is malformed, whatever the frame around it holds. Records on
// disk are not held to it: a download's description holds two tags for each
// of its missing ranges, and the client wrote every one of them.
constexpr int maxNetworkTags = 1024;

}  // namespace

Meta::Meta() = default;

// A constructor never dispatches to a derived class's override, so a derived record must copy its
// own fields in its own constructor.
Meta::Meta(const Meta* other) {
    Meta::copy(other);
}

Meta::~Meta() {
    clear();
}

bool Meta::toNetwork(zq_file* file) {
    return writeTags(file, true);
}

// Nothing is cleared first, so after a failure the earlier tags remain, followed by those read
// before the bad one.
bool Meta::fromNetwork(zq_file* file) {
    return readTags(file, true);
}

bool Meta::toDisk(zq_file* file) {
    return writeTags(file, false);
}

bool Meta::fromDisk(zq_file* file) {
    // The old tags go before the input is looked at, so a failed read does not bring them back.
    clear();
    return readTags(file, false);
}

int Meta::size() {
    return Serializable::listSize(&tags);
}

void Meta::copy(const Meta* other) {
    // Copying a record onto itself would delete the tags it copies from.
    if (other == nullptr || other == this) {
        return;
    }
    clear();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&other->tags, &cursor)) {
        // Clones keep the two records independent: each deletes its own tags.
        tags.add(static_cast<MetaTag*>(value)->clone());
    }
}

void Meta::clear() {
    // Taking the head off until null comes back empties the list, and no deleted tag is still
    // linked in it.
    while (void* value = tags.removeAt(0)) {
        delete static_cast<MetaTag*>(value);
    }
}

void Meta::addTag(MetaTag* tag) {
    tags.add(tag);
}

bool Meta::newTag(const char* name, int type) {
    if (findTag(name) != nullptr) {
        return false;
    }
    // The null value asks for an empty tag. When makeTag gives null for the type or name, the list
    // is left as it was.
    MetaTag* tag = MetaTag::makeTag(type, name, nullptr);
    if (tag == nullptr) {
        return false;
    }
    tags.add(tag);
    return true;
}

MetaTag* Meta::findTag(const char* name) const {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&tags, &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        if (tag->hasName(name)) {
            return tag;
        }
    }
    return nullptr;
}

MetaTag* Meta::findSpecialTag(int code) const {
    // The code is tested before it is used as an index into the table.
    return isSpecialCode(code) ? findTag(SpecialTagTable[code].code) : nullptr;
}

void Meta::removeTag(const char* name) {
    // Trails the cursor by one node because removal works on the node after a given one; it is
    // still null when the first tag matches, which means the head.
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&tags, &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        if (tag->hasName(name)) {
            // The tag is unlinked before it is deleted, and the walk ends there, so the removed
            // node is not used again.
            tags.removeNext(before);
            delete tag;
            return;
        }
        before = cursor;
    }
}

bool Meta::setTagValue(const char* name, const void* value) {
    MetaTag* tag = findTag(name);
    if (tag == nullptr) {
        return false;
    }
    tag->setValue(value);
    return true;
}

void Meta::putTag(MetaTag* existing, MetaTag* replacement) {
    if (replacement == nullptr) {
        return;
    }
    if (existing == nullptr) {
        tags.add(replacement);
        return;
    }
    // The list replaces by position, so the walk counts along: an existing tag found third is
    // replaced at index 2 and the order of the others is kept.
    int index = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&tags, &cursor)) {
        if (value == existing) {
            tags.set(index, replacement);
            delete existing;
            return;
        }
        index++;
    }
}

void Meta::setTag(const char* name, const void* value, int type) {
    MetaTag* tag = findTag(name);
    // With a matching type the same tag object stays in the list. With another type the old tag is
    // deleted, so pointers obtained earlier from findTag or getTagValue become invalid.
    if (tag != nullptr && tag->getType() == type) {
        tag->setValue(value);
        return;
    }
    // A tag read from outside may carry the name with another type; the value
    // is of the kind of type, so the tag is replaced rather than fed it.
    putTag(tag, MetaTag::makeTag(type, name, value));
}

void Meta::setSpecialTag(int code, const void* value) {
    MetaTag* tag = findSpecialTag(code);
    // A tag that was found proves the code is in the table, so the null test must come before the
    // table is indexed.
    if (tag != nullptr && tag->getType() == SpecialTagTable[code].type) {
        tag->setValue(value);
        return;
    }
    // A code outside the table gets makeSpecialTag's message and no tag.
    putTag(tag, MetaTag::makeSpecialTag(code, value));
}

// The type is not checked here: the caller must know what the pointer refers to before casting it.
void* Meta::getTagValue(const char* name) {
    MetaTag* tag = findTag(name);
    return tag != nullptr ? tag->value() : nullptr;
}

int Meta::getIntTag(const char* name) {
    return intOf(findTag(name));
}

float Meta::getFloatTag(const char* name) {
    return floatOf(findTag(name));
}

const char* Meta::getStringTag(const char* name) {
    return textOf(findTag(name));
}

char* Meta::getTagString(const char* name, char* buffer, int length) {
    MetaTag* tag = findTag(name);
    if (tag == nullptr) {
        return zq_strncpy(buffer, "", length);
    }
    return tag->toString(buffer, length);
}

void Meta::removeSpecialTag(int code) {
    if (isSpecialCode(code)) {
        removeTag(SpecialTagTable[code].code);
    }
}

int Meta::getSpecialInt(int code) {
    return intOf(findSpecialTag(code));
}

float Meta::getSpecialFloat(int code) {
    return floatOf(findSpecialTag(code));
}

const char* Meta::getSpecialString(int code) {
    return textOf(findSpecialTag(code));
}

void* Meta::getSpecialValue(int code) {
    MetaTag* tag = findSpecialTag(code);
    // As in setSpecialTag, the null test first keeps an unknown code from indexing the table.
    if (tag == nullptr || tag->getType() != SpecialTagTable[code].type) {
        return nullptr;
    }
    return tag->value();
}

void Meta::print() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&tags, &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        char text[256];
        tag->toString(text, 255);
        globalUI->println("%s: %s", tag->displayName(), text);
    }
}

bool Meta::readTags(zq_file* file, bool network) {
    int32_t count;
    try {
        count = static_cast<int32_t>(file->read_32());
    } catch (const zq_err&) {
        return false;
    }
    // A count of 0, or one with its top bit set, reads no tag.
    // The count is checked before any tag is made.
    bool ok = count <= 0 ||
              ((!network || count <= maxNetworkTags) && count <= bytesLeft(file) / minTagSize);
    for (int32_t i = 0; ok && i < count; i++) {
        MetaTag* tag = MetaTag::readTag(file);
        if (tag == nullptr) {
            ok = false;
            break;
        }
        tags.add(tag);
    }
    if (!ok) {
        if (network) {
            globalUI->debug("ERROR: Meta::fromNetwork()\n");
        } else {
            globalUI->print("ERROR: Meta::fromDisk()\n");
        }
    }
    return ok;
}

bool Meta::writeTags(zq_file* file, bool network) {
    // A library error becomes the same false that a failed tag gives, so callers have one result
    // to test.
    try {
        return network ? Serializable::saveNetworkList(file, &tags)
                       : Serializable::saveList(file, &tags);
    } catch (const zq_err&) {
        return false;
    }
}

// The type test must precede the cast, since value() is untyped and a tag read from outside may
// hold another kind under the expected name.
int Meta::intOf(MetaTag* tag) {
    return tag != nullptr && tag->getType() == TAG_INT ? *static_cast<int*>(tag->value()) : 0;
}

float Meta::floatOf(MetaTag* tag) {
    return tag != nullptr && tag->getType() == TAG_FLOAT ? *static_cast<float*>(tag->value())
                                                         : 0.0f;
}

// Hands out the pointer value() gives without copying the text, so it must not be used after the
// tag is deleted.
const char* Meta::textOf(MetaTag* tag) {
    return tag != nullptr && tag->getType() == TAG_STRING ? static_cast<char*>(tag->value())
                                                          : nullptr;
}
