// MetaTagInt: a tag holding a 32-bit signed integer (type 3), stored as u32.
#pragma once

#include "framework/TypedMetaTag.h"

class MetaTagInt : public TypedMetaTag<MetaTagInt, int, TAG_INT> {
public:
    // Named name (null: unnamed); a copy of *value, or 0 when value is null.
    MetaTagInt(const char* name, const int* value) : TypedMetaTag(name, value) {}

    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;
};
