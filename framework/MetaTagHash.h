// MetaTagHash: a tag holding a 16-byte MD4 digest (type 1), stored as the
// digest's bytes.
#pragma once

#include "framework/MD4Hash.h"
#include "framework/TypedMetaTag.h"

class MetaTagHash : public TypedMetaTag<MetaTagHash, MD4Hash, TAG_HASH> {
public:
    // Named name (null: unnamed); a copy of *value, or 16 zero bytes when
    // value is null.
    MetaTagHash(const char* name, const MD4Hash* value) : TypedMetaTag(name, value) {}

    // The 32 lower-case hex characters, cut to fit.
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;
};
