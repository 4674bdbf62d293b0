// Meta: a record, an ordered list of tags. File, user, server, preference and
// partial-download records are Metas with fields of their own in front of the
// tags. The record owns its tags. Both forms are the u32 tag count, then the
// tags in list order; the disk reading replaces the tags, the network reading
// appends to them.
#pragma once

#include "framework/Serializable.h"
#include "framework/containers/LL.h"

class MetaTag;
class zq_file;

class Meta : public Serializable {
public:
    Meta();
    // Starts empty, then copy(other).
    explicit Meta(const Meta* other);
    Meta(const Meta&) = delete;
    Meta& operator=(const Meta&) = delete;
    // Deletes every tag.
    ~Meta() override;

    bool toNetwork(zq_file* file) override;
    // Appends the tags read to the present ones.
    bool fromNetwork(zq_file* file) override;
    bool toDisk(zq_file* file) override;
    // Replaces the present tags with the tags read.
    bool fromDisk(zq_file* file) override;
    // 4 plus the sizes of the tags.
    int size() override;
    // Null does nothing; otherwise replaces the tags by clones of other's, in
    // order. Records with fields of their own copy those as well, from a
    // record of their own kind only.
    virtual void copy(const Meta* other);

    // The kinds of record, so that a copy knows what it was given.
    enum Kind { KIND_PLAIN = 0, KIND_FILE = 1, KIND_USER = 2, KIND_SERVER = 3 };
    // The record's kind; each record class with fields of its own answers
    // its own.
    virtual Kind kind() const { return KIND_PLAIN; }

    // Deletes all tags.
    void clear();
    // Appends tag (the record takes it); null is ignored; no check for a tag
    // of the same name.
    void addTag(MetaTag* tag);
    // Appends an empty tag of type unless a tag of that name exists (false).
    bool newTag(const char* name, int type);
    // The first tag, in list order, whose name equals name byte for byte;
    // null if none. Unnamed tags match no name.
    MetaTag* findTag(const char* name) const;
    // The first tag named by the special code's code string.
    MetaTag* findSpecialTag(int code) const;
    // Removes and deletes the first tag of that name, if any.
    void removeTag(const char* name);
    // setValue on the first tag of that name; false when there is none. The
    // value must be of the kind the tag holds.
    bool setTagValue(const char* name, const void* value);
    // Sets the first tag of that name to *value, appending a new tag of type
    // when there is none. A tag of that name but of another type is replaced,
    // in its place, by a new tag of type: a value is never copied into a tag
    // of another kind.
    void setTag(const char* name, const void* value, int type);
    // The same for a special code, with the table's type.
    void setSpecialTag(int code, const void* value);

    // The value pointer of the named tag (MetaTag::value: the text for a
    // String tag), of the tag's own type; null when absent.
    void* getTagValue(const char* name);
    // The named tag's value when the tag has that type; 0, 0.0 or null when
    // it is absent or of another type.
    int getIntTag(const char* name);
    float getFloatTag(const char* name);
    const char* getStringTag(const char* name);
    // MetaTag::toString of the named tag into buffer, or the empty text when
    // absent; returns buffer.
    char* getTagString(const char* name, char* buffer, int length);

    // By special code, through the table's code string. A tag of another type
    // than the table gives for the code counts as absent.
    void removeSpecialTag(int code);
    int getSpecialInt(int code);
    float getSpecialFloat(int code);
    const char* getSpecialString(int code);
    void* getSpecialValue(int code);

    // The tag list (of MetaTag pointers), for callers that walk the tags.
    LL* getTags() { return &tags; }
    const LL* getTags() const { return &tags; }

    // One line "<display name>: <text>" per tag, in order.
    void print();

protected:
    // The common reading of both forms: count, then tags, appended; network
    // chooses the form's failure message.
    bool readTags(zq_file* file, bool network);
    // Writes count and tags; false on a failed tag or a base library error.
    bool writeTags(zq_file* file, bool network);

private:
    // Puts replacement in existing's place (deleting existing), or appends it
    // when existing is null; a null replacement changes nothing.
    void putTag(MetaTag* existing, MetaTag* replacement);
    // The value of tag when it has that type; 0, 0.0 or null otherwise.
    static int intOf(MetaTag* tag);
    static float floatOf(MetaTag* tag);
    static const char* textOf(MetaTag* tag);

    // MetaTag pointers in insertion order, owned.
    mutable LL tags;
};
