// MetaTagBoolArray: a tag holding a bit array (type 6) in its stored form (a
// u16 bit count, then count/8 + 1 bytes when the count is not 0).
#pragma once

#include "framework/MetaTag.h"
#include "framework/containers/BoolArray.h"

class MetaTagBoolArray : public MetaTag {
public:
    // Named name (null: unnamed); a copy of *value, or 0 bits when value is
    // null.
    MetaTagBoolArray(const char* name, const BoolArray* value);
    ~MetaTagBoolArray() override;

    MetaTag* clone() const override;
    // A pointer to the BoolArray; setValue copies size and bits (null clears
    // every bit and keeps the size).
    void* value() override;
    void setValue(const void* value) override;
    // The empty text.
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;

private:
    BoolArray bits;
};
