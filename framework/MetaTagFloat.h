// MetaTagFloat: a tag holding a 4-byte IEEE single (type 4), stored as its
// little-endian bits.
#pragma once

#include "framework/TypedMetaTag.h"

class MetaTagFloat : public TypedMetaTag<MetaTagFloat, float, TAG_FLOAT> {
public:
    // Named name (null: unnamed); a copy of *value, or 0.0 when value is null.
    MetaTagFloat(const char* name, const float* value) : TypedMetaTag(name, value) {}

    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;
};
