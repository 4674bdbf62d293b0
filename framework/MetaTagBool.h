// MetaTagBool: a tag holding a boolean (type 5), stored as one byte; any
// nonzero byte reads as true and is written back as 1.
#pragma once

#include "framework/MetaTag.h"

class MetaTagBool : public MetaTag {
public:
    // Named name (null: unnamed); a copy of *value, or false when value is null.
    MetaTagBool(const char* name, const bool* value);
    ~MetaTagBool() override;

    MetaTag* clone() const override;
    // A pointer to the bool; setValue copies the pointed bool (null: nothing).
    void* value() override;
    void setValue(const void* value) override;
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;

private:
    bool flag;
};
