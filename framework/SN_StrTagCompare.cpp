/*
 * Tests, sends and prints a name-and-text condition, one leaf of a search tree. The constructor
 * and the network read both pass the text through setValue, so the value is held in lower case
 * whichever way it arrived.
 */
#include "framework/SN_StrTagCompare.h"

#include "framework/Meta.h"
#include "framework/MetaTag.h"
#include "framework/SN_FindStr.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

SN_StrTagCompare::SN_StrTagCompare(const char* tagName, const char* value)
    : SearchNode(STR_TAG_COMPARE), tagName(tagName) {
    setValue(value);
}

SN_StrTagCompare::SN_StrTagCompare() : SN_StrTagCompare(nullptr, nullptr) {}

SN_StrTagCompare::~SN_StrTagCompare() = default;

void SN_StrTagCompare::setValue(const void* text) {
    const char* source = static_cast<const char*>(text);
    value.set(source != nullptr ? source : "");
    value.to_lower();
}

SearchNode* SN_StrTagCompare::cloneAt(int) const {
    return new SN_StrTagCompare(tagName.get(), value.get());
}

bool SN_StrTagCompare::matchAt(Meta* meta, int) {
    LLNode* cursor = nullptr;
    while (void* element = LL::iterate(meta->getTags(), &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(element);
        // The type is tested first because value() is read as text here; an integer tag of the
        // same name is passed over and the walk goes on.
        if (tag->getType() == TAG_STRING && tag->hasName(tagName.get()) &&
            SN_FindStr::contains(static_cast<const char*>(tag->value()), value.get())) {
            return true;
        }
    }
    return false;
}

bool SN_StrTagCompare::toNetworkAt(zq_file* file, int) {
    try {
        if (file->write_8(STR_TAG_COMPARE) != 1) {
            return false;
        }
        zq_write_string(value.get(), file);
        zq_write_string(tagName.get(), file);
    } catch (const zq_err&) {
        return false;
    }
    return true;
}

bool SN_StrTagCompare::fromNetworkAt(zq_file* file, int) {
    // readNode has already taken the kind byte, so the value comes first and then the name, in the
    // order toNetworkAt writes them.
    zq_str readValue(file);
    zq_str readName(file);
    setValue(readValue.get());
    tagName.copy_from(readName);
    return true;
}

int SN_StrTagCompare::sizeAt(int) const {
    // One kind byte plus the 4 bytes that the two strings need beyond their characters: value
    // "mp3" and name "ab" give 10.
    return 5 + value.length() + tagName.length();
}

int SN_StrTagCompare::costAt(int) const {
    return 3;
}

void SN_StrTagCompare::toStringAt(char* buffer, int length, int) const {
    appendText(buffer, length, tagName.get());
    appendText(buffer, length, "=");
    appendText(buffer, length, value.get());
}
