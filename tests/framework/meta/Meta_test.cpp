#include "framework/Meta.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "tests/framework/meta/MetaTestSupport.h"
#include "tests/framework/meta/RecordingUI.h"
#include "tests/support/TestSupport.h"

using testsupport::bytes;
using testsupport::hex;

namespace {

// The RecordingUI member becomes globalUI while the fixture is constructed, before SetUp, and
// GoogleTest builds a new fixture for each test, so captured text starts empty.
class MetaTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    RecordingUI ui;
};

// The record of the worked example: Name "a.txt" and Size 5, in that order.
const std::string nameTag = bytes({0x02, 0x01, 0x00, 0x01, 0x05, 0x00, 'a', '.', 't', 'x', 't'});
// Low byte first: type 3, name length 1, the one-byte name 2, then the value 5 in four bytes. A
// string tag such as nameTag has a two-byte text length and the text in place of the fixed
// four-byte value.
const std::string sizeTag = bytes({0x03, 0x01, 0x00, 0x02, 0x05, 0x00, 0x00, 0x00});
const std::string example = bytes({0x02, 0x00, 0x00, 0x00}) + nameTag + sizeTag;

void fillExample(Meta* meta) {
    int size = 5;
    meta->setSpecialTag(ST_NAME, "a.txt");
    meta->setSpecialTag(ST_SIZE, &size);
}

// Joins the tags in list order, so one string comparison checks count, order and names together.
// The walk starts from a null cursor and ends when iterate returns null.
std::string tagNames(Meta* meta) {
    std::string names;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(meta->getTags(), &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        names += tag->getName() != nullptr ? tag->displayName() : "(unnamed)";
        names += ";";
    }
    return names;
}

}  // namespace

TEST_F(MetaTest, WorkedExampleInBothForms) {
    Meta meta;
    fillExample(&meta);
    EXPECT_EQ(hex(written([&](zq_file* f) { return meta.toDisk(f); })), hex(example));
    EXPECT_EQ(hex(written([&](zq_file* f) { return meta.toNetwork(f); })), hex(example));
    // 4 bytes of count, 11 of nameTag and 8 of sizeTag make 23.
    EXPECT_EQ(meta.size(), 23);

    Meta empty;
    EXPECT_EQ(hex(written([&](zq_file* f) { return empty.toNetwork(f); })),
              hex(bytes({0, 0, 0, 0})));
    EXPECT_EQ(empty.size(), 4);

    Meta back;
    ByteReader in(example);
    EXPECT_TRUE(back.fromDisk(in.get()));
    EXPECT_STREQ(back.getSpecialString(ST_NAME), "a.txt");
    EXPECT_EQ(back.getSpecialInt(ST_SIZE), 5);
    EXPECT_EQ(ui.printed, "");
}

TEST_F(MetaTest, DiskReadingReplacesNetworkReadingAppends) {
    Meta meta;
    for (int i = 0; i < 2; i++) {
        ByteReader in(example);
        EXPECT_TRUE(meta.fromNetwork(in.get()));
    }
    // Two network reads of two tags each leave 4. The disk reads that follow drop what is there
    // first, so the list ends at 2 and not at 8.
    EXPECT_EQ(meta.getTags()->count(), 4);
    for (int i = 0; i < 2; i++) {
        ByteReader in(example);
        EXPECT_TRUE(meta.fromDisk(in.get()));
    }
    EXPECT_EQ(meta.getTags()->count(), 2);
}

// A count with its top bit set reads as no tags, and succeeds.
TEST_F(MetaTest, NegativeCountsReadNoTags) {
    // Read low byte first, these counts are -1 and the lowest 32-bit integer.
    for (const std::string& count : {bytes({0xFF, 0xFF, 0xFF, 0xFF}), bytes({0, 0, 0, 0x80})}) {
        Meta meta;
        ByteReader in(count + nameTag);
        EXPECT_TRUE(meta.fromDisk(in.get()));
        EXPECT_EQ(meta.getTags()->count(), 0);
        // Just the count is consumed; the whole tag behind it stays unread.
        EXPECT_EQ(in.position(), 4);
    }
}

TEST_F(MetaTest, MalformedRecordsKeepEarlierTagsAndReportTheirForm) {
    // printed holds the lines that come from reading a tag. The loop appends the record's own
    // error line for disk reads, and expects that line on the debug channel for network reads.
    struct BadCase {
        const char* what;
        std::string data;
        int keptTags;
        std::string printed;
    };
    std::string flippedType = sizeTag;
    flippedType[0] = 0x09;
    // The first case cuts 23 bytes to 21, so the Size value has two of its four bytes and Name
    // alone is kept. A count of 3 over two tags keeps both, but 0x7FFFFFFF keeps none although two
    // whole tags follow.
    const BadCase cases[] = {
        {"cut in the second tag", example.substr(0, example.size() - 2), 1, ""},
        {"second tag of unknown type", bytes({2, 0, 0, 0}) + nameTag + flippedType, 1,
         "ERROR: unknown type MetaTag::makeTag() 9\nerror in tag from bytes\n"},
        {"one tag more than present", bytes({3, 0, 0, 0}) + nameTag + sizeTag, 2, ""},
        {"count beyond the input", bytes({0xFF, 0xFF, 0xFF, 0x7F}) + nameTag + sizeTag, 0, ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Meta disk;
        ui.reset();
        ByteReader diskIn(c.data);
        EXPECT_FALSE(disk.fromDisk(diskIn.get()));
        EXPECT_EQ(disk.getTags()->count(), c.keptTags);
        EXPECT_EQ(ui.printed, c.printed + "ERROR: Meta::fromDisk()\n");
        EXPECT_EQ(ui.debugged, "");

        Meta network;
        ui.reset();
        ByteReader networkIn(c.data);
        EXPECT_FALSE(network.fromNetwork(networkIn.get()));
        EXPECT_EQ(network.getTags()->count(), c.keptTags);
        EXPECT_EQ(ui.printed, c.printed);
        EXPECT_EQ(ui.debugged, "ERROR: Meta::fromNetwork()\n");
    }
    // A count cut short is a failure without a message.
    Meta meta;
    // Without this reset the error line of the last network case would still be in debugged and
    // fail the check below.
    ui.reset();
    ByteReader in(bytes({1, 0, 0}));
    EXPECT_FALSE(meta.fromDisk(in.get()));
    EXPECT_EQ(ui.printed + ui.debugged, "");
}

TEST_F(MetaTest, FindTagMatchesNamesByteForByte) {
    Meta meta;
    int one = 1;
    meta.addTag(MetaTag::makeTag(TAG_STRING, nullptr, "unnamed"));
    meta.addTag(MetaTag::makeTag(TAG_STRING, "Artist", "first"));
    meta.addTag(MetaTag::makeTag(TAG_STRING, "Artist", "second"));
    meta.addTag(MetaTag::makeTag(TAG_INT, "artist", &one));
    meta.addTag(nullptr);
    // Five calls leave four tags, because adding null is ignored.
    EXPECT_EQ(meta.getTags()->count(), 4);
    ASSERT_NE(meta.findTag("Artist"), nullptr);
    EXPECT_STREQ(meta.getStringTag("Artist"), "first");
    EXPECT_EQ(meta.getIntTag("artist"), 1);
    EXPECT_EQ(meta.findTag("n"), nullptr);
    // The unnamed tag is in the list, yet neither an empty nor a null name finds it.
    EXPECT_EQ(meta.findTag(""), nullptr);
    EXPECT_EQ(meta.findTag(nullptr), nullptr);
    // Removes the first match alone, which uncovers the second Artist.
    meta.removeTag("Artist");
    EXPECT_STREQ(meta.getStringTag("Artist"), "second");
    EXPECT_FALSE(meta.newTag("Artist", TAG_STRING));
    EXPECT_TRUE(meta.newTag("Album", TAG_STRING));
    // A fresh tag has no value, so null from getTagValue does not prove the tag is absent; findTag
    // tells the two apart.
    EXPECT_EQ(meta.getTagValue("Album"), nullptr);
    EXPECT_NE(meta.findTag("Album"), nullptr);
}

// Typed reads never hand out a value as a type the tag does not have, and
// typed writes replace a tag of another type instead of feeding it.
TEST_F(MetaTest, TypedAccessorsAndSettersRespectTheTagType) {
    Meta meta;
    int number = 42;
    // A tag named by the Name code but holding an int, as a local caller
    // could make; lookups by code pass it over.
    meta.addTag(MetaTag::makeTag(TAG_INT, SpecialTagTable[ST_NAME].code, &number));
    meta.addTag(MetaTag::makeTag(TAG_STRING, SpecialTagTable[ST_SIZE].code, "big"));
    meta.addTag(MetaTag::makeTag(TAG_STRING, "users", "many"));
    // A type mismatch yields null for strings and raw values and zero for numbers. The 42 under
    // the Name code is not converted for getSpecialFloat either.
    EXPECT_EQ(meta.getSpecialString(ST_NAME), nullptr);
    EXPECT_EQ(meta.getSpecialValue(ST_NAME), nullptr);
    EXPECT_EQ(meta.getSpecialInt(ST_SIZE), 0);
    EXPECT_EQ(meta.getSpecialValue(ST_SIZE), nullptr);
    EXPECT_EQ(meta.getIntTag("users"), 0);
    EXPECT_EQ(meta.getFloatTag("users"), 0.0f);
    EXPECT_EQ(meta.getSpecialFloat(ST_NAME), 0.0f);

    int users = 7;
    meta.setTag("users", &users, TAG_INT);
    EXPECT_EQ(meta.getIntTag("users"), 7);
    meta.setSpecialTag(ST_NAME, "a.txt");
    EXPECT_STREQ(meta.getSpecialString(ST_NAME), "a.txt");
    EXPECT_EQ(meta.findSpecialTag(ST_NAME)->getSpecial(), ST_NAME);
    // Replaced in place: the order of the tags stays.
    EXPECT_EQ(meta.getTags()->count(), 3);
    EXPECT_EQ(static_cast<MetaTag*>(meta.getTags()->get(0))->getType(), TAG_STRING);
    EXPECT_EQ(static_cast<MetaTag*>(meta.getTags()->get(2))->getType(), TAG_INT);

    users = 9;
    meta.setTag("users", &users, TAG_INT);
    EXPECT_EQ(meta.getIntTag("users"), 9);
    // setTagValue changes an existing tag and returns false for an unknown name, while setTag adds
    // the tag when the name is missing.
    EXPECT_TRUE(meta.setTagValue("users", &number));
    EXPECT_EQ(meta.getIntTag("users"), 42);
    EXPECT_FALSE(meta.setTagValue("files", &number));
    meta.setTag("files", &number, TAG_INT);
    EXPECT_EQ(meta.getIntTag("files"), 42);
    EXPECT_EQ(meta.getTags()->count(), 4);

    char text[16];
    EXPECT_STREQ(meta.getTagString("files", text, sizeof text), "42");
    EXPECT_STREQ(meta.getTagString("absent", text, sizeof text), "");
    meta.removeSpecialTag(ST_NAME);
    EXPECT_EQ(meta.findSpecialTag(ST_NAME), nullptr);
    // No tag is built for code 0, so the list stays at 3: the 4 from before less the Name removed
    // above.
    meta.setSpecialTag(0, "x");
    EXPECT_EQ(ui.printed, "ERROR: unknown type MetaTag::makeTag() 0\n");
    EXPECT_EQ(meta.getTags()->count(), 3);
}

TEST_F(MetaTest, CopyClonesEveryTag) {
    Meta original;
    fillExample(&original);
    original.addTag(MetaTag::makeTag(TAG_BOOL, nullptr, nullptr));
    Meta copy(&original);
    // Changed after the copy, so a tag or string shared between the two lists would show up in
    // copy as well.
    original.setSpecialTag(ST_NAME, "changed");
    EXPECT_STREQ(copy.getSpecialString(ST_NAME), "a.txt");
    EXPECT_EQ(tagNames(&copy), "Name;Size;(unnamed);");

    Meta other;
    other.setTag("x", "y", TAG_STRING);
    other.copy(&copy);
    EXPECT_EQ(tagNames(&other), "Name;Size;(unnamed);");
    // Copying drops the target's own tags, as x showed, so a self-copy that cleared first would
    // lose everything. A null source leaves the list alone too.
    other.copy(&other);
    other.copy(nullptr);
    EXPECT_EQ(tagNames(&other), "Name;Size;(unnamed);");
    other.clear();
    EXPECT_EQ(other.getTags()->count(), 0);
}

TEST_F(MetaTest, PrintShowsDisplayNamesAndTexts) {
    Meta meta;
    fillExample(&meta);
    // Percent signs in a name or value would be taken as conversions if the text were used as the
    // format; it has to arrive as an argument.
    meta.setTag("%s", "100%", TAG_STRING);
    meta.print();
    EXPECT_EQ(ui.printed, "Name: a.txt\nSize: 5\n%s: 100%\n");
}

// From the network a count above 1,024 is malformed; on disk only the bytes
// left bound it (a fragmented download's description has two tags a gap).
TEST_F(MetaTest, TagCountAbove1024IsMalformedBeforeAnyTagIsRead) {
    // The smallest tag: Bool, empty name, value 1 (4 bytes).
    const std::string smallest = bytes({0x05, 0x00, 0x00, 0x01});
    auto record = [&](uint32_t count, size_t present) {
        std::string out = bytes(
            {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)});
        for (size_t i = 0; i < present; i++)
            out += smallest;
        return out;
    };
    struct Row {
        const char* what;
        uint32_t count;
        size_t present;
        bool reads;
        bool diskReads;
    };
    const Row rows[] = {
        {"1,024 tags, all present", 1024, 1024, true, true},
        {"1,025 tags, all present", 1025, 1025, false, true},
        {"20,000 tags, all present", 20000, 20000, false, true},
        {"1,000,000 tags claimed over 1,025 present", 1000000, 1025, false, false},
        // 7 bytes left: room for one smallest tag, not two.
        {"2 tags claimed in 7 bytes", 2, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string data = record(row.count, row.present);
        if (row.count == 2)
            data += bytes({0x05, 0x00, 0x00});
        Meta network;
        ui.reset();
        ByteReader in(data);
        EXPECT_EQ(network.fromNetwork(in.get()), row.reads);
        // A refused count makes no tag at all.
        EXPECT_EQ(network.getTags()->count(), row.reads ? int(row.count) : 0);
        EXPECT_EQ(ui.debugged, row.reads ? "" : "ERROR: Meta::fromNetwork()\n");

        Meta disk;
        ui.reset();
        ByteReader diskIn(data);
        EXPECT_EQ(disk.fromDisk(diskIn.get()), row.diskReads);
        EXPECT_EQ(disk.getTags()->count(), row.diskReads ? int(row.count) : 0);
        EXPECT_EQ(ui.printed, row.diskReads ? "" : "ERROR: Meta::fromDisk()\n");
    }
}
