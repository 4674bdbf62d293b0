// MetaTagString: a tag holding a text (type 2) in the string form. The text may
// be absent; it is then written as length 0 and reads back present and empty.
#pragma once

#include "framework/MetaTag.h"

class MetaTagString : public MetaTag {
public:
    // Named name (null: unnamed); a copy of the text value, or an absent text when it is null.
    MetaTagString(const char* name, const char* value);
    ~MetaTagString() override;

    MetaTag* clone() const override;
    // The text, null when absent; setValue copies a text (null: absent).
    void* value() override;
    void setValue(const void* value) override;
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    bool readValue(zq_file* file) override;
    int valueSize() const override;

private:
    zq_str text;
};
