// MetaTagInt: a tag holding a 32-bit signed integer (type 3), stored as u32.
#pragma once

#include "framework/MetaTag.h"

class MetaTagInt : public MetaTag {
public:
    // Named name (null: unnamed); a copy of *value, or 0 when value is null.
    MetaTagInt(const char* name, const int* value);
    ~MetaTagInt() override;

    MetaTag* clone() const override;
    // A pointer to the int; setValue copies the pointed int (null: nothing).
    void* value() override;
    void setValue(const void* value) override;
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;

private:
    int number;
};
