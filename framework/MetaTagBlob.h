// MetaTagBlob: a tag holding a block of bytes (type 7), stored as a u32 length
// and the bytes it counts. The tag owns its bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/MetaTag.h"

// A blob value: the length and the bytes it counts (null when the length is 0).
struct MetaBlob {
    uint32_t length;
    const uint8_t* bytes;
};

class MetaTagBlob : public MetaTag {
public:
    // Named name (null: unnamed); a copy of *value, or empty when value is
    // null or its length is 0.
    MetaTagBlob(const char* name, const MetaBlob* value);
    ~MetaTagBlob() override;

    MetaTag* clone() const override;
    // A pointer to the tag's own MetaBlob; setValue copies length and bytes
    // from a MetaBlob (null, or length 0: empty).
    void* value() override;
    void setValue(const void* value) override;
    // The empty text.
    char* toString(char* buffer, int length) const override;

protected:
    bool writeValue(zq_file* file) override;
    // Checks the length against the bytes left in the stream before it
    // allocates: a length beyond the input raises the base library's read
    // error, as the input ending early would.
    bool readValue(zq_file* file) override;
    int valueSize() const override;

private:
    std::unique_ptr<uint8_t[]> owned;
    MetaBlob blob;
};
