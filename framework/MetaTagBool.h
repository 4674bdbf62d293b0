// MetaTagBool: a tag holding a boolean (type 5), stored as one byte; any
// nonzero byte reads as true and is written back as 1.
#pragma once

#include "framework/TypedMetaTag.h"

class MetaTagBool : public TypedMetaTag<MetaTagBool, bool, TAG_BOOL> {
public:
    // Named name (null: unnamed); a copy of *value, or false when value is null.
    MetaTagBool(const char* name, const bool* value) : TypedMetaTag(name, value) {}

    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;
};
