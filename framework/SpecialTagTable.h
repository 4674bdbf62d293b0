// The special-tag table: the tags named by a one-byte code (1 to 23) get their
// value type and the name shown to the user from this one global table. A
// special tag's name is the entry's code string, so it is found by name like
// any other tag.
#pragma once

#include <atomic>
#include <cstdint>

// The special codes.
enum SpecialTagCode {
    ST_NAME = 1,
    ST_SIZE = 2,
    ST_TYPE = 3,
    ST_FORMAT = 4,
    ST_COLLECTION_TYPE = 5,
    ST_PART_PATH = 6,
    ST_PART_HASH = 7,
    ST_PART_TRANS = 8,
    ST_GAP_START = 9,
    ST_GAP_END = 10,
    ST_DESCRIPTION = 11,
    ST_PING = 12,
    ST_HISTORY = 13,
    ST_PREF = 14,
    ST_PORT = 15,
    ST_IP = 16,
    ST_VERSION = 17,
    ST_TEMP_FILE_NAME = 18,
    ST_PRIORITY = 19,
    ST_STATE = 20,
    ST_AVAILABILITY = 21,
    ST_QTIME = 22,
    ST_PARTS = 23,
};

// Entries 0 to 23; entry 0 stands for no special tag.
constexpr int SPECIAL_TAG_COUNT = 24;

// A display name that other threads may be printing while the language
// texts replace it: a new text is published with one atomic store and an
// old one is never freed while the program runs.
class SpecialTagName {
public:
    SpecialTagName() : text("") {}
    SpecialTagName(const SpecialTagName&) = delete;
    SpecialTagName& operator=(const SpecialTagName&) = delete;

    // Stores a copy of value (null: the empty text).
    void set(const char* value);
    // The current text; never null.
    const char* get() const { return text.load(std::memory_order_acquire); }

private:
    std::atomic<const char*> text;
};

struct SpecialTagEntry {
    // The tag type of tags of this code (MetaTagType); 0 for entry 0.
    int type;
    // 1 for codes 1, 5 and 11, 0 for the others.
    uint8_t flag;
    uint8_t flag2;
    // The name shown to the user; the language texts replace several.
    SpecialTagName displayName;
    // The code byte and a terminating zero: the special tag's name.
    char code[2];
};

extern SpecialTagEntry SpecialTagTable[SPECIAL_TAG_COUNT];

// True for the codes 1 to 23.
inline bool isSpecialCode(int code) {
    return code >= 1 && code < SPECIAL_TAG_COUNT;
}

// Fills the table: types, flags and display names of codes 1 to 23, flag2 and
// the code strings of all 24 entries. Called once at start-up.
void initSpecialTags();
