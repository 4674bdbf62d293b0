#include "framework/SpecialTagTable.h"

#include <mutex>
#include <vector>

#include "framework/MetaTag.h"
#include "zqmin/string/zq_string.h"

// The types, flags and code strings hold from the start of the program, so
// that a record read before initSpecialTags still sees the right types; the
// display names start empty and are set by initSpecialTags.
SpecialTagEntry SpecialTagTable[SPECIAL_TAG_COUNT] = {
    {0, 0, 0, {}, {0, 0}},           {TAG_STRING, 1, 0, {}, {1, 0}},
    {TAG_INT, 0, 0, {}, {2, 0}},     {TAG_STRING, 0, 0, {}, {3, 0}},
    {TAG_STRING, 0, 0, {}, {4, 0}},  {TAG_STRING, 1, 0, {}, {5, 0}},
    {TAG_STRING, 0, 0, {}, {6, 0}},  {TAG_HASH, 0, 0, {}, {7, 0}},
    {TAG_INT, 0, 0, {}, {8, 0}},     {TAG_INT, 0, 0, {}, {9, 0}},
    {TAG_INT, 0, 0, {}, {10, 0}},    {TAG_STRING, 1, 0, {}, {11, 0}},
    {TAG_INT, 0, 0, {}, {12, 0}},    {TAG_INT, 0, 0, {}, {13, 0}},
    {TAG_INT, 0, 0, {}, {14, 0}},    {TAG_INT, 0, 0, {}, {15, 0}},
    {TAG_INT, 0, 0, {}, {16, 0}},    {TAG_INT, 0, 0, {}, {17, 0}},
    {TAG_STRING, 0, 0, {}, {18, 0}}, {TAG_INT, 0, 0, {}, {19, 0}},
    {TAG_INT, 0, 0, {}, {20, 0}},    {TAG_INT, 0, 0, {}, {21, 0}},
    {TAG_INT, 0, 0, {}, {22, 0}},    {TAG_INT, 0, 0, {}, {23, 0}},
};

namespace {

// Every text a display name ever held stays here, reachable, for the rest of
// the run: a thread may still be printing a name that was just replaced.
// retiredLock guards that list. A leaf, taken under the preferences'
// language lock on a language change.
std::mutex retiredLock;
std::vector<const char*>& retiredTexts() {
    static std::vector<const char*>* texts = new std::vector<const char*>();
    return *texts;
}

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

void SpecialTagName::set(const char* value) {
    const char* copy = zq_strdup(value != nullptr ? value : "");
    std::lock_guard<std::mutex> held(retiredLock);
    retiredTexts().push_back(copy);
    text.store(copy, std::memory_order_release);
}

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
