#include "framework/MetaTag.h"

#include <memory>

#include "framework/MetaTagBlob.h"
#include "framework/MetaTagBool.h"
#include "framework/MetaTagBoolArray.h"
#include "framework/MetaTagFloat.h"
#include "framework/MetaTagHash.h"
#include "framework/MetaTagInt.h"
#include "framework/MetaTagString.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

namespace {

// The name an unnamed tag is written with; reading it back gives no name.
const char unnamedName[] = "n";

}  // namespace

MetaTag::MetaTag(int type, const char* name) : special(0), name(name), type(type) {}

MetaTag::~MetaTag() = default;

int MetaTag::size() {
    int nameLength = name.is_unset() ? 1 : name.length();
    return 3 + nameLength + valueSize();
}

bool MetaTag::toBytes(zq_file* file) {
    bool written = false;
    try {
        if (file->write_8(static_cast<uint8_t>(type)) == 1) {
            zq_write_string(name.is_unset() ? unnamedName : name.get(), file);
            written = true;
        }
    } catch (const zq_err&) {
        written = false;
    }
    if (!written) {
        globalUI->debug("**ZQ error in MetaTag::toBytes()\n");
        return false;
    }
    try {
        return writeValue(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool MetaTag::fromBytes(zq_file* file) {
    special = 0;
    zq_str read(file);
    if (read == unnamedName) {
        name.set(nullptr);
    } else {
        name.copy_from(read);
        // Names are texts up to their first zero byte: the single byte 0x00
        // is the empty name, never a code.
        if (name.length() == 1) {
            int code = static_cast<uint8_t>(*name.at(0));
            if (isSpecialCode(code)) {
                special = code;
            }
        }
    }
    // A special name with another type than the table's would hand its value
    // out as the wrong type to every lookup by code (a Name sent as an Int).
    if (special != 0 && SpecialTagTable[special].type != type) {
        return false;
    }
    return readValue(file);
}

MetaTag* MetaTag::makeTag(int type, const char* name, const void* value) {
    switch (type) {
        case TAG_HASH:
            return new MetaTagHash(name, static_cast<const MD4Hash*>(value));
        case TAG_STRING:
            return new MetaTagString(name, static_cast<const char*>(value));
        case TAG_INT:
            return new MetaTagInt(name, static_cast<const int*>(value));
        case TAG_FLOAT:
            return new MetaTagFloat(name, static_cast<const float*>(value));
        case TAG_BOOL:
            return new MetaTagBool(name, static_cast<const bool*>(value));
        case TAG_BOOLARRAY:
            return new MetaTagBoolArray(name, static_cast<const BoolArray*>(value));
        case TAG_BLOB:
            return new MetaTagBlob(name, static_cast<const MetaBlob*>(value));
        default:
            globalUI->print("ERROR: unknown type MetaTag::makeTag() %d\n", type);
            return nullptr;
    }
}

MetaTag* MetaTag::makeSpecialTag(int code, const void* value) {
    // A code outside the table is treated as entry 0, which has no type.
    if (!isSpecialCode(code)) {
        return makeTag(0, nullptr, value);
    }
    const SpecialTagEntry& entry = SpecialTagTable[code];
    MetaTag* tag = makeTag(entry.type, entry.code, value);
    if (tag != nullptr) {
        tag->special = code;
    }
    return tag;
}

MetaTag* MetaTag::readTag(zq_file* file) {
    std::unique_ptr<MetaTag> tag;
    try {
        int type = file->read_8();
        tag.reset(makeTag(type, nullptr, nullptr));
        if (tag != nullptr && tag->fromBytes(file)) {
            return tag.release();
        }
    } catch (const zq_err&) {
        // Input that ends inside a tag drops the tag without a message; the
        // record reader reports the record.
        return nullptr;
    }
    globalUI->print("error in tag from bytes\n");
    return nullptr;
}

const char* MetaTag::displayName() const {
    if (special != 0) {
        const char* shown = SpecialTagTable[special].displayName.get();
        return shown != nullptr ? shown : "";
    }
    return name.is_unset() ? "" : name.get();
}

bool MetaTag::tableFlag() const {
    return special == 0 || SpecialTagTable[special].flag != 0;
}

bool MetaTag::tableFlag2() const {
    return special == 0 || SpecialTagTable[special].flag2 != 0;
}

bool MetaTag::hasName(const char* text) const {
    return !name.is_unset() && text != nullptr && zq_strcmp(name.get(), text) == 0;
}

void MetaTag::copyNameFrom(const MetaTag& other) {
    name.copy_from(other.name);
    special = other.special;
}
