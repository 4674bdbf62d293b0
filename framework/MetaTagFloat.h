// MetaTagFloat: a tag holding a 4-byte IEEE single (type 4), stored as its
// little-endian bits.
#pragma once

#include "framework/MetaTag.h"

class MetaTagFloat : public MetaTag {
public:
    // Named name (null: unnamed); a copy of *value, or 0.0 when value is null.
    MetaTagFloat(const char* name, const float* value);
    ~MetaTagFloat() override;

    MetaTag* clone() const override;
    // A pointer to the float; setValue copies the pointed float (null: nothing).
    void* value() override;
    void setValue(const void* value) override;
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;

private:
    float number;
};
