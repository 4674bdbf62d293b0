/*
 * Holds a text that may be absent, keeping null apart from empty in memory though not in the
 * stored form.
 */
#include "framework/MetaTagString.h"

#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"
#include "zqmin/zq_error.h"

MetaTagString::MetaTagString(const char* name, const char* value)
    : MetaTag(TAG_STRING, name), text(value) {}

MetaTagString::~MetaTagString() = default;

MetaTag* MetaTagString::clone() const {
    MetaTagString* copy = new MetaTagString(nullptr, text.get());
    copy->copyNameFrom(*this);
    return copy;
}

void* MetaTagString::value() {
    // Points at the tag's own text, so don't keep it across setValue or readValue.
    return text.get();
}

void MetaTagString::setValue(const void* value) {
    text.set(static_cast<const char*>(value));
}

char* MetaTagString::toString(char* buffer, int length) const {
    return zq_strncpy(buffer, text.is_unset() ? "" : text.get(), length);
}

bool MetaTagString::writeValue(zq_file* file) {
    try {
        zq_write_string(text.get(), file);
    } catch (const zq_err&) {
        // MetaTag::toBytes catches this error silently, so the message has to come from here.
        globalUI->debug("**ZQ error in MetaTagString::toBytes()\n");
        return false;
    }
    return true;
}

bool MetaTagString::readValue(zq_file* file) {
    zq_str read(file);
    text.copy_from(read);
    return true;
}

int MetaTagString::valueSize() const {
    // Two length bytes plus the text: "abc" takes 5.
    return 2 + text.length();
}
