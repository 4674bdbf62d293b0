#include "framework/SpecialTagTable.h"

#include "framework/MetaTag.h"

// The types, flags and code strings hold from the start of the program, so
// that a record read before initSpecialTags still sees the right types; the
// display names start empty and are set by initSpecialTags.
SpecialTagEntry SpecialTagTable[SPECIAL_TAG_COUNT] = {
    {0, 0, 0, zq_str(), {0, 0}},           {TAG_STRING, 1, 0, zq_str(), {1, 0}},
    {TAG_INT, 0, 0, zq_str(), {2, 0}},     {TAG_STRING, 0, 0, zq_str(), {3, 0}},
    {TAG_STRING, 0, 0, zq_str(), {4, 0}},  {TAG_STRING, 1, 0, zq_str(), {5, 0}},
    {TAG_STRING, 0, 0, zq_str(), {6, 0}},  {TAG_HASH, 0, 0, zq_str(), {7, 0}},
    {TAG_INT, 0, 0, zq_str(), {8, 0}},     {TAG_INT, 0, 0, zq_str(), {9, 0}},
    {TAG_INT, 0, 0, zq_str(), {10, 0}},    {TAG_STRING, 1, 0, zq_str(), {11, 0}},
    {TAG_INT, 0, 0, zq_str(), {12, 0}},    {TAG_INT, 0, 0, zq_str(), {13, 0}},
    {TAG_INT, 0, 0, zq_str(), {14, 0}},    {TAG_INT, 0, 0, zq_str(), {15, 0}},
    {TAG_INT, 0, 0, zq_str(), {16, 0}},    {TAG_INT, 0, 0, zq_str(), {17, 0}},
    {TAG_STRING, 0, 0, zq_str(), {18, 0}}, {TAG_INT, 0, 0, zq_str(), {19, 0}},
    {TAG_INT, 0, 0, zq_str(), {20, 0}},    {TAG_INT, 0, 0, zq_str(), {21, 0}},
    {TAG_INT, 0, 0, zq_str(), {22, 0}},    {TAG_INT, 0, 0, zq_str(), {23, 0}},
};

namespace {

struct SpecialTagDefault {
    const char* displayName;
    int type;
    uint8_t flag;
};

// Codes 1 to 23 in order.
const SpecialTagDefault defaults[SPECIAL_TAG_COUNT - 1] = {
    {"Name", TAG_STRING, 1},
    {"Size", TAG_INT, 0},
    {"Type", TAG_STRING, 0},
    {"Format", TAG_STRING, 0},
    {"Collection Type", TAG_STRING, 1},
    {"Part path", TAG_STRING, 0},
    {"Part Hash", TAG_HASH, 0},
    {"part trans", TAG_INT, 0},
    {"gap start", TAG_INT, 0},
    {"gap end", TAG_INT, 0},
    {"Description", TAG_STRING, 1},
    {"ping", TAG_INT, 0},
    {"history", TAG_INT, 0},
    {"pref", TAG_INT, 0},
    {"Port", TAG_INT, 0},
    {"IP", TAG_INT, 0},
    {"Version", TAG_INT, 0},
    {"tempFileName", TAG_STRING, 0},
    {"Priority", TAG_INT, 0},
    {"state", TAG_INT, 0},
    {"Availability", TAG_INT, 0},
    {"QTime", TAG_INT, 0},
    {"parts", TAG_INT, 0},
};

}  // namespace

void initSpecialTags() {
    for (int code = 1; code < SPECIAL_TAG_COUNT; code++) {
        SpecialTagEntry& entry = SpecialTagTable[code];
        const SpecialTagDefault& d = defaults[code - 1];
        entry.displayName.set(d.displayName);
        entry.type = d.type;
        entry.flag = d.flag;
    }
    for (int code = 0; code < SPECIAL_TAG_COUNT; code++) {
        SpecialTagEntry& entry = SpecialTagTable[code];
        entry.flag2 = 0;
        entry.code[0] = static_cast<char>(code);
        entry.code[1] = 0;
    }
}
