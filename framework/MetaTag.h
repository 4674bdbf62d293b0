// MetaTag: one typed, named value. Every record of the system is an ordered
// list of tags, and a tag has one byte form, used unchanged on disk and on the
// wire: the type byte, the name in the string form (a special tag's name is
// its one code byte, an unnamed tag's the letter "n"), then the value.
#pragma once

#include "framework/Serializable.h"
#include "zqmin/string/zq_str.h"

class zq_file;

// The type codes, as stored and sent in the type byte.
enum MetaTagType {
    TAG_HASH = 1,
    TAG_STRING = 2,
    TAG_INT = 3,
    TAG_FLOAT = 4,
    TAG_BOOL = 5,
    TAG_BOOLARRAY = 6,
    TAG_BLOB = 7,
};

class MetaTag : public Serializable {
public:
    MetaTag(const MetaTag&) = delete;
    MetaTag& operator=(const MetaTag&) = delete;
    ~MetaTag() override;

    // A tag's network and disk forms are the same byte form.
    bool toNetwork(zq_file* file) override { return toBytes(file); }
    bool fromNetwork(zq_file* file) override { return fromBytes(file); }
    bool toDisk(zq_file* file) override { return toBytes(file); }
    bool fromDisk(zq_file* file) override { return fromBytes(file); }
    // The number of bytes toBytes writes.
    int size() override;

    // Writes the whole tag; false (with a debug line) when a write fails.
    bool toBytes(zq_file* file);
    // Reads name and value; the type byte has already been consumed (see
    // readTag). False for a special code whose table type is not this tag's
    // type. Input that ends early raises the base library's read error.
    bool fromBytes(zq_file* file);

    // A new tag of the same class with the same name, special code and an own
    // copy of the value.
    virtual MetaTag* clone() const = 0;
    // The value, by type: the text (null when absent) for String; a pointer
    // to the int, MD4Hash, float, bool, BoolArray or MetaBlob otherwise.
    virtual void* value() = 0;
    // Copies the value from a pointer of the same kind as value() returns
    // (see each class for what null does).
    virtual void setValue(const void* value) = 0;
    // The value as text, always terminated within length bytes; returns
    // buffer.
    virtual char* toString(char* buffer, int length) const = 0;

    // A new tag of the class of type, named name (null: unnamed), holding a
    // copy of *value (null: the class's default value). An unknown type
    // prints "ERROR: unknown type MetaTag::makeTag() %d\n" and gives null.
    static MetaTag* makeTag(int type, const char* name, const void* value);
    // makeTag with the table's type and code string for code (1 to 23), then
    // marked special. Any other code gives the unknown-type message and null.
    static MetaTag* makeSpecialTag(int code, const void* value);
    // Reads one whole tag; null on failure (the caller owns the tag).
    static MetaTag* readTag(zq_file* file);

    // A special tag's display name from the table; otherwise its name (the
    // empty text for an unnamed tag).
    const char* displayName() const;
    // A special tag's table flags; true for an ordinary tag.
    bool tableFlag() const;
    bool tableFlag2() const;

    int getType() const { return type; }
    // 1 to 23 for a special tag, 0 for an ordinary one.
    int getSpecial() const { return special; }
    // The name; null for an unnamed tag.
    const char* getName() const { return name.get(); }
    // True when the tag's name equals text byte for byte; an unnamed tag
    // matches no name.
    bool hasName(const char* text) const;

protected:
    // Named name (null: unnamed), special code 0.
    MetaTag(int type, const char* name);

    // The value's part of the byte form.
    virtual bool writeValue(zq_file* file) = 0;
    virtual bool readValue(zq_file* file) = 0;
    virtual int valueSize() const = 0;

    // For clone: takes other's name and special code.
    void copyNameFrom(const MetaTag& other);

private:
    // 0 for an ordinary tag; 1 to 23 for a special tag (its table index).
    int special;
    // The one-character code string for a special tag; unset when unnamed.
    zq_str name;
    int type;
};
