/*
 * Pins down the byte form, text form and life cycle of typed tags. A tag is written as a type
 * byte, a 16-bit name length, the name and a value whose layout depends on the type. A one-byte
 * name can mean an unnamed tag, a special tag described by SpecialTagTable, or an ordinary name,
 * and readTag() has to decide which. Most tests make a tag with a factory, write it to memory,
 * read it back with readBack() and compare bytes, while ui records the messages. The table is
 * shared by the whole program, so it is filled again before each test.
 */
#include "framework/MetaTag.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/MD4Hash.h"
#include "framework/MetaTagBlob.h"
#include "framework/MetaTagBoolArray.h"
#include "framework/SpecialTagTable.h"
#include "framework/containers/BoolArray.h"
#include "tests/framework/meta/MetaTestSupport.h"
#include "tests/framework/meta/RecordingUI.h"
#include "tests/support/TestSupport.h"

using testsupport::bytes;
using testsupport::hex;

namespace {

// Filling the table in SetUp() gives each test the default display names, even after a test that
// replaced some.
class MetaTagTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    RecordingUI ui;
};

// Returns null when no tag could be read. The position is stored in that case too, and the result
// owns the tag.
std::unique_ptr<MetaTag> readBack(const std::string& data, int* consumed = nullptr) {
    ByteReader in(data);
    std::unique_ptr<MetaTag> tag(MetaTag::readTag(in.get()));
    if (consumed != nullptr) {
        *consumed = in.position();
    }
    return tag;
}

std::string textOf(MetaTag* tag, int length = 256) {
    // Filled with X, not zeros, so the end of the text has to come from toString() itself. The
    // length must be at least 1 for the terminator.
    std::vector<char> buffer(static_cast<size_t>(length), 'X');
    return tag->toString(buffer.data(), length);
}

// Sixteen different bytes, 00 to 0f, so a swapped or missing byte shows in the output.
MD4Hash countingHash() {
    MD4Hash hash;
    for (int i = 0; i < 16; i++) {
        hash.bytes[i] = static_cast<unsigned char>(i);
    }
    return hash;
}

// make is a function so that each tag is created inside the loop, under its own trace. The lambdas
// refer to local variables of the test, so a case must not outlive them.
struct TagCase {
    const char* what;
    std::function<MetaTag*()> make;
    std::string bytes;
    std::string text;
};

}  // namespace

// Every type, named, unnamed and special: the exact bytes, size() equal to
// what is written, the text form, and a read that gives back the same bytes.
TEST_F(MetaTagTest, EveryTypeWritesExactBytesOfItsSizeAndReadsBack) {
    MD4Hash hash = countingHash();
    // Bits 0 and 9 of ten are set. Bits are packed lowest first, so the value is the length 0A 00,
    // then 01 for bit 0 and 02 for bit 9, the second bit of the second byte.
    BoolArray bits(10);
    bits.set(0, true);
    bits.set(9, true);
    const uint8_t blobBytes[] = {1, 2, 3};
    MetaBlob blob{3, blobBytes};
    // 1000 is 0x3E8, written as E8 03 00 00.
    int size = 1000;
    int minusOne = -1;
    // 1.5f is 0x3FC00000, so the bytes are 00 00 C0 3F.
    float oneAndHalf = 1.5f;
    bool yes = true;

    // Built byte by byte because the first byte is 0, which would end a C string at once.
    std::string hashBytes;
    for (int i = 0; i < 16; i++) {
        hashBytes.push_back(static_cast<char>(i));
    }
    // An unnamed tag goes out under the name "n". Null values have a written form as well: false,
    // sixteen zero bytes or a length of 0. Text and bit arrays carry a 16-bit length, blobs a
    // 32-bit one.
    const std::vector<TagCase> cases = {
        {"special Size", [&] { return MetaTag::makeSpecialTag(ST_SIZE, &size); },
         bytes({0x03, 0x01, 0x00, 0x02, 0xE8, 0x03, 0x00, 0x00}), "1000"},
        {"hash", [&] { return MetaTag::makeTag(TAG_HASH, "h", &hash); },
         bytes({0x01, 0x01, 0x00, 'h'}) + hashBytes, "000102030405060708090a0b0c0d0e0f"},
        {"string", [&] { return MetaTag::makeTag(TAG_STRING, "Artist", "abc"); },
         bytes({0x02, 0x06, 0x00, 'A', 'r', 't', 'i', 's', 't', 0x03, 0x00, 'a', 'b', 'c'}), "abc"},
        {"unnamed int", [&] { return MetaTag::makeTag(TAG_INT, nullptr, &minusOne); },
         bytes({0x03, 0x01, 0x00, 'n', 0xFF, 0xFF, 0xFF, 0xFF}), "-1"},
        {"float", [&] { return MetaTag::makeTag(TAG_FLOAT, "f", &oneAndHalf); },
         bytes({0x04, 0x01, 0x00, 'f', 0x00, 0x00, 0xC0, 0x3F}), "1.500000"},
        {"bool", [&] { return MetaTag::makeTag(TAG_BOOL, "b", &yes); },
         bytes({0x05, 0x01, 0x00, 'b', 0x01}), "true"},
        {"default bool", [&] { return MetaTag::makeTag(TAG_BOOL, "b", nullptr); },
         bytes({0x05, 0x01, 0x00, 'b', 0x00}), "false"},
        {"bit array", [&] { return MetaTag::makeTag(TAG_BOOLARRAY, "ba", &bits); },
         bytes({0x06, 0x02, 0x00, 'b', 'a', 0x0A, 0x00, 0x01, 0x02}), ""},
        {"empty bit array", [&] { return MetaTag::makeTag(TAG_BOOLARRAY, "ba", nullptr); },
         bytes({0x06, 0x02, 0x00, 'b', 'a', 0x00, 0x00}), ""},
        {"blob", [&] { return MetaTag::makeTag(TAG_BLOB, "x", &blob); },
         bytes({0x07, 0x01, 0x00, 'x', 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}), ""},
        {"empty blob", [&] { return MetaTag::makeTag(TAG_BLOB, "x", nullptr); },
         bytes({0x07, 0x01, 0x00, 'x', 0x00, 0x00, 0x00, 0x00}), ""},
        {"empty name, absent text", [&] { return MetaTag::makeTag(TAG_STRING, "", nullptr); },
         bytes({0x02, 0x00, 0x00, 0x00, 0x00}), ""},
        {"default hash", [&] { return MetaTag::makeSpecialTag(ST_PART_HASH, nullptr); },
         bytes({0x01, 0x01, 0x00, 0x07}) + std::string(16, '\0'),
         "00000000000000000000000000000000"},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MetaTag> tag(c.make());
        ASSERT_NE(tag, nullptr);
        bool ok = false;
        std::string out = written([&](zq_file* f) { return tag->toBytes(f); }, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(hex(out), hex(c.bytes));
        // A list's size() is announced from such numbers without writing anything, so size() must
        // agree with the bytes for each type.
        EXPECT_EQ(tag->size(), static_cast<int>(out.size()));
        EXPECT_EQ(textOf(tag.get()), c.text);
        // Disk and network forms are the same bytes.
        EXPECT_EQ(written([&](zq_file* f) { return tag->toDisk(f); }), out);
        EXPECT_EQ(written([&](zq_file* f) { return tag->toNetwork(f); }), out);

        int consumed = 0;
        std::unique_ptr<MetaTag> back = readBack(out, &consumed);
        // ASSERT, because the lines below dereference the tag.
        ASSERT_NE(back, nullptr);
        // Tags follow each other with no separator, so a reader that took one byte too many or too
        // few would spoil the next tag.
        EXPECT_EQ(consumed, static_cast<int>(out.size()));
        EXPECT_EQ(back->getType(), tag->getType());
        EXPECT_EQ(back->getSpecial(), tag->getSpecial());
        // Comparing a second write covers name and value together, whatever the type.
        EXPECT_EQ(hex(written([&](zq_file* f) { return back->toBytes(f); })), hex(out));
        EXPECT_EQ(back->size(), tag->size());
    }
    EXPECT_EQ(ui.printed, "");
}

// How the name read decides between unnamed, special and ordinary tags.
TEST_F(MetaTagTest, NamesReadAsUnnamedSpecialOrOrdinary) {
    // name is what stands in the bytes; the other members are what the tag must report after the
    // read.
    struct NameCase {
        std::string name;
        bool unnamed;
        int special;
        std::string ordinaryName;
    };
    // 0x17 is 23, the highest special code, and 0x18 the first byte beyond it. 0x80 and 0xFF would
    // be negative as signed chars and must not be used as table indexes. A single zero byte is an
    // ordinary name that looks empty as a C string.
    const std::vector<NameCase> cases = {
        {"n", true, 0, ""},
        {std::string(1, '\x02'), false, 2, ""},
        {std::string(1, '\x01'), false, 1, ""},
        {std::string(1, '\x17'), false, 23, ""},
        {std::string(1, '\x18'), false, 0, "\x18"},
        {std::string(1, '\x80'), false, 0, "\x80"},
        {std::string(1, '\xFF'), false, 0, "\xFF"},
        {std::string(1, '\x00'), false, 0, ""},
        {"", false, 0, ""},
        {"nn", false, 0, "nn"},
        {"Size", false, 0, "Size"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(hex(c.name));
        // A tag of the type the table gives the code, so that special names pass.
        int type = c.special == ST_NAME ? TAG_STRING : TAG_INT;
        // An int takes four value bytes, here 5; a text takes only its two length bytes, here 0.
        std::string value = type == TAG_INT ? bytes({5, 0, 0, 0}) : bytes({0, 0});
        std::string data = std::string(1, static_cast<char>(type)) +
                           bytes({static_cast<int>(c.name.size()), 0}) + c.name + value;
        std::unique_ptr<MetaTag> tag = readBack(data);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->getSpecial(), c.special);
        // An unnamed tag has a null name, but displayName() still gives an empty string that can
        // be printed.
        if (c.unnamed) {
            EXPECT_EQ(tag->getName(), nullptr);
            EXPECT_STREQ(tag->displayName(), "");
        } else if (c.special == 0) {
            ASSERT_NE(tag->getName(), nullptr);
            EXPECT_EQ(std::string(tag->getName()), c.ordinaryName);
            EXPECT_EQ(std::string(tag->displayName()), c.ordinaryName);
        } else {
            // getName() of a special tag is the raw one-byte code; the readable name comes from
            // the table.
            EXPECT_EQ(std::string(tag->getName()), c.name);
            EXPECT_STREQ(tag->displayName(), SpecialTagTable[c.special].displayName.get());
        }
    }
}

// An ordinary tag named "n" cannot be told from an unnamed one once written.
TEST_F(MetaTagTest, OrdinaryTagNamedNReadsBackUnnamed) {
    int one = 1;
    std::unique_ptr<MetaTag> tag(MetaTag::makeTag(TAG_INT, "n", &one));
    std::unique_ptr<MetaTag> back = readBack(written([&](zq_file* f) { return tag->toBytes(f); }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), nullptr);
    // Not even a lookup by "n" finds it, since the name is gone after the read.
    EXPECT_FALSE(back->hasName("n"));
}

TEST_F(MetaTagTest, BoolByteOtherThanOneReadsTrueAndWritesOne) {
    std::unique_ptr<MetaTag> tag = readBack(bytes({0x05, 0x01, 0x00, 'b', 0x05}));
    ASSERT_NE(tag, nullptr);
    // Any byte other than 0 should count as true. The original 5 is not kept, so this tag does not
    // write back the byte it was read from.
    EXPECT_TRUE(*static_cast<bool*>(tag->value()));
    EXPECT_EQ(hex(written([&](zq_file* f) { return tag->toBytes(f); })),
              hex(bytes({0x05, 0x01, 0x00, 'b', 0x01})));
}

TEST_F(MetaTagTest, AbsentTextReadsBackPresentAndEmpty) {
    std::unique_ptr<MetaTag> tag(MetaTag::makeTag(TAG_STRING, "t", nullptr));
    // Null before writing, an empty string after reading: both are written as length 0, so the
    // difference is lost.
    EXPECT_EQ(tag->value(), nullptr);
    std::unique_ptr<MetaTag> back = readBack(written([&](zq_file* f) { return tag->toBytes(f); }));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->value(), nullptr);
    EXPECT_STREQ(static_cast<char*>(back->value()), "");
}

TEST_F(MetaTagTest, TextFormsAreCutToTheBuffer) {
    MD4Hash hash = countingHash();
    std::unique_ptr<MetaTag> hashTag(MetaTag::makeTag(TAG_HASH, "h", &hash));
    // Ten bytes hold nine characters and the terminator, which cuts the two digits of the fifth
    // byte in half.
    EXPECT_EQ(textOf(hashTag.get(), 10), "000102030");
    std::unique_ptr<MetaTag> text(MetaTag::makeTag(TAG_STRING, "t", "abcdef"));
    EXPECT_EQ(textOf(text.get(), 4), "abc");
    // A buffer of one byte has room for the terminator alone.
    EXPECT_EQ(textOf(text.get(), 1), "");
    // The smallest int is spelled as a sum because 2147483648 on its own does not fit an int.
    int big = -2147483647 - 1;
    std::unique_ptr<MetaTag> number(MetaTag::makeTag(TAG_INT, "i", &big));
    EXPECT_EQ(textOf(number.get()), "-2147483648");
    // A cut number is still valid text, -21 for -2147483648, so a caller has to provide enough
    // room to get the true value.
    EXPECT_EQ(textOf(number.get(), 4), "-21");
    float small = -0.25f;
    std::unique_ptr<MetaTag> real(MetaTag::makeTag(TAG_FLOAT, "f", &small));
    EXPECT_EQ(textOf(real.get()), "-0.250000");
    EXPECT_EQ(textOf(real.get(), 5), "-0.2");
    bool no = false;
    std::unique_ptr<MetaTag> flag(MetaTag::makeTag(TAG_BOOL, "b", &no));
    EXPECT_EQ(textOf(flag.get(), 3), "fa");
}

// Unknown type bytes, cut input, oversized lengths and special names of the
// wrong type: no tag, and exactly the messages the readers expect.
TEST_F(MetaTagTest, MalformedTagsGiveNoTagAndTheirMessages) {
    struct BadCase {
        const char* what;
        std::string data;
        std::string printed;
    };
    // Three kinds of failure: an unknown type prints two lines, one from the factory and one from
    // the reader; a special name with the wrong type prints the reader's line only; input that
    // ends too early prints nothing.
    const std::vector<BadCase> cases = {
        {"type 8", bytes({0x08, 0x01, 0x00, 'x', 0x00}),
         "ERROR: unknown type MetaTag::makeTag() 8\nerror in tag from bytes\n"},
        {"type 0", bytes({0x00, 0x01, 0x00, 'x'}),
         "ERROR: unknown type MetaTag::makeTag() 0\nerror in tag from bytes\n"},
        {"Name sent as an integer", bytes({0x03, 0x01, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00}),
         "error in tag from bytes\n"},
        {"Size sent as a text", bytes({0x02, 0x01, 0x00, 0x02, 0x00, 0x00}),
         "error in tag from bytes\n"},
        {"blob longer than the input",
         bytes({0x07, 0x01, 0x00, 'x', 0x04, 0x00, 0x00, 0x00, 1, 2, 3}), ""},
        {"blob of 4 GiB", bytes({0x07, 0x01, 0x00, 'x', 0xFF, 0xFF, 0xFF, 0xFF, 1}), ""},
        {"name length 0xFFFF", bytes({0x03, 0xFF, 0xFF, 'x'}), ""},
        {"name past the end", bytes({0x03, 0x09, 0x00, 'x'}), ""},
        {"no bytes", "", ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages add up in ui, so each case starts from an empty record.
        ui.reset();
        EXPECT_EQ(readBack(c.data), nullptr);
        EXPECT_EQ(ui.printed, c.printed);
        EXPECT_EQ(ui.debugged, "");
    }
}

// Every valid tag cut at every length short of its end is dropped silently.
TEST_F(MetaTagTest, EveryCutOfAValidTagIsDroppedWithoutMessage) {
    MD4Hash hash = countingHash();
    BoolArray bits(20);
    const uint8_t blobBytes[] = {9, 8, 7, 6};
    MetaBlob blob{4, blobBytes};
    int number = 77;
    float real = 2.0f;
    bool yes = true;
    // One tag of each of the seven types, among them a special and an unnamed one, so that the
    // cuts fall into every kind of name and value.
    std::vector<std::unique_ptr<MetaTag>> tags;
    tags.emplace_back(MetaTag::makeTag(TAG_HASH, "hash", &hash));
    tags.emplace_back(MetaTag::makeSpecialTag(ST_NAME, "file.txt"));
    tags.emplace_back(MetaTag::makeTag(TAG_INT, nullptr, &number));
    tags.emplace_back(MetaTag::makeTag(TAG_FLOAT, "f", &real));
    tags.emplace_back(MetaTag::makeTag(TAG_BOOL, "b", &yes));
    tags.emplace_back(MetaTag::makeTag(TAG_BOOLARRAY, "bits", &bits));
    tags.emplace_back(MetaTag::makeTag(TAG_BLOB, "blob", &blob));
    for (auto& tag : tags) {
        std::string whole = written([&](zq_file* f) { return tag->toBytes(f); });
        // cut is the number of bytes kept, from 0 to one less than the whole tag.
        for (size_t cut = 0; cut < whole.size(); cut++) {
            SCOPED_TRACE(hex(whole.substr(0, cut)));
            EXPECT_EQ(readBack(whole.substr(0, cut)), nullptr);
        }
        // The whole tag has to be readable, or the refusals above would prove nothing.
        EXPECT_NE(readBack(whole), nullptr);
    }
    EXPECT_EQ(ui.printed, "");
}

TEST_F(MetaTagTest, FactoriesRefuseUnknownTypesAndCodes) {
    EXPECT_EQ(MetaTag::makeTag(9, "x", nullptr), nullptr);
    EXPECT_EQ(ui.printed, "ERROR: unknown type MetaTag::makeTag() 9\n");
    ui.reset();
    // Code 0 has a place in the table but type 0, for which no tag exists.
    EXPECT_EQ(MetaTag::makeSpecialTag(0, nullptr), nullptr);
    EXPECT_EQ(ui.printed, "ERROR: unknown type MetaTag::makeTag() 0\n");
    ui.reset();
    EXPECT_EQ(MetaTag::makeSpecialTag(24, nullptr), nullptr);
    EXPECT_EQ(MetaTag::makeSpecialTag(-1, nullptr), nullptr);
    // Codes above and below the table are reported as type 0, not as 24 or -1, so the message does
    // not tell which code was asked for.
    EXPECT_EQ(
        ui.printed,
        "ERROR: unknown type MetaTag::makeTag() 0\nERROR: unknown type MetaTag::makeTag() 0\n");
}

TEST_F(MetaTagTest, SpecialTagsTakeNameTypeAndFlagsFromTheTable) {
    // Starts at 1, because code 0 yields no tag. A null value is enough for each type.
    for (int code = 1; code < SPECIAL_TAG_COUNT; code++) {
        SCOPED_TRACE(code);
        std::unique_ptr<MetaTag> tag(MetaTag::makeSpecialTag(code, nullptr));
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->getSpecial(), code);
        EXPECT_EQ(tag->getType(), SpecialTagTable[code].type);
        EXPECT_EQ(std::string(tag->getName()), std::string(1, static_cast<char>(code)));
        // Just three codes carry the flag: 1 (Name), 5 (Collection Type) and 11 (Description).
        EXPECT_EQ(tag->tableFlag(), code == 1 || code == 5 || code == 11);
        EXPECT_FALSE(tag->tableFlag2());
    }
    std::unique_ptr<MetaTag> size(MetaTag::makeSpecialTag(ST_SIZE, nullptr));
    EXPECT_STREQ(size->displayName(), "Size");
    // The same visible name, but given as ordinary text: the tag is not special, and both flags
    // are true instead of coming from the table.
    std::unique_ptr<MetaTag> plain(MetaTag::makeTag(TAG_INT, "Size", nullptr));
    EXPECT_EQ(plain->getSpecial(), 0);
    EXPECT_TRUE(plain->tableFlag());
    EXPECT_TRUE(plain->tableFlag2());
    EXPECT_STREQ(plain->displayName(), "Size");
}

TEST_F(MetaTagTest, TableHoldsTheTypesAndDisplayNames) {
    // The position in this array is the tag code, so it needs exactly one entry for each code
    // below SPECIAL_TAG_COUNT, in order.
    const char* names[] = {"",
                           "Name",
                           "Size",
                           "Type",
                           "Format",
                           "Collection Type",
                           "Part path",
                           "Part Hash",
                           "part trans",
                           "gap start",
                           "gap end",
                           "Description",
                           "ping",
                           "history",
                           "pref",
                           "Port",
                           "IP",
                           "Version",
                           "tempFileName",
                           "Priority",
                           "state",
                           "Availability",
                           "QTime",
                           "parts"};
    for (int code = 0; code < SPECIAL_TAG_COUNT; code++) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(SpecialTagTable[code].displayName.get(), names[code]);
        // The code character and the zero behind it form a C string, which is the name a special
        // tag is written under.
        EXPECT_EQ(SpecialTagTable[code].code[0], static_cast<char>(code));
        EXPECT_EQ(SpecialTagTable[code].code[1], 0);
        EXPECT_EQ(SpecialTagTable[code].flag2, 0);
        // Integer is the usual type; the branches below list the exceptions: seven text codes, the
        // hash at 7 and code 0 with no type.
        int expected = TAG_INT;
        if (code == 0) {
            expected = 0;
        } else if (code == 1 || code == 3 || code == 4 || code == 5 || code == 6 || code == 11 ||
                   code == 18) {
            expected = TAG_STRING;
        } else if (code == 7) {
            expected = TAG_HASH;
        }
        EXPECT_EQ(SpecialTagTable[code].type, expected);
    }
}

TEST_F(MetaTagTest, CloneOwnsItsValue) {
    const uint8_t blobBytes[] = {1, 2};
    MetaBlob blob{2, blobBytes};
    std::unique_ptr<MetaTag> original(MetaTag::makeTag(TAG_BLOB, "x", &blob));
    std::unique_ptr<MetaTag> copy(original->clone());
    const uint8_t other[] = {5, 6, 7};
    MetaBlob replacement{3, other};
    // The original now holds 5, 6, 7. The copy must still write length 2 and the bytes 1, 2, which
    // it could not do if both shared one buffer.
    original->setValue(&replacement);
    EXPECT_EQ(hex(written([&](zq_file* f) { return copy->toBytes(f); })),
              hex(bytes({0x07, 0x01, 0x00, 'x', 0x02, 0, 0, 0, 1, 2})));

    std::unique_ptr<MetaTag> name(MetaTag::makeSpecialTag(ST_NAME, "a"));
    std::unique_ptr<MetaTag> nameCopy(name->clone());
    name->setValue("b");
    EXPECT_STREQ(static_cast<char*>(nameCopy->value()), "a");
    EXPECT_EQ(nameCopy->getSpecial(), ST_NAME);
    // A missing name has to stay null in the clone and not turn into an empty name.
    std::unique_ptr<MetaTag> unnamed(MetaTag::makeTag(TAG_BOOL, nullptr, nullptr));
    std::unique_ptr<MetaTag> unnamedCopy(unnamed->clone());
    EXPECT_EQ(unnamedCopy->getName(), nullptr);
}

TEST_F(MetaTagTest, SetValueFromNullFollowsEachType) {
    std::unique_ptr<MetaTag> text(MetaTag::makeTag(TAG_STRING, "t", "abc"));
    // Null means something different for each type: a text becomes absent, an int keeps its old
    // value, a bit array keeps its length but loses its bits, and a blob becomes empty.
    text->setValue(nullptr);
    EXPECT_EQ(text->value(), nullptr);

    int seven = 7;
    std::unique_ptr<MetaTag> number(MetaTag::makeTag(TAG_INT, "i", &seven));
    number->setValue(nullptr);
    EXPECT_EQ(*static_cast<int*>(number->value()), 7);

    BoolArray bits(12);
    // All bits are set first, so that the clearing can be seen.
    bits.setAll(true);
    std::unique_ptr<MetaTag> array(MetaTag::makeTag(TAG_BOOLARRAY, "a", &bits));
    array->setValue(nullptr);
    BoolArray* held = static_cast<BoolArray*>(array->value());
    EXPECT_EQ(held->size(), 12);
    for (int i = 0; i < 12; i++) {
        EXPECT_FALSE(held->get(i));
    }

    const uint8_t blobBytes[] = {1};
    MetaBlob blob{1, blobBytes};
    std::unique_ptr<MetaTag> bytesTag(MetaTag::makeTag(TAG_BLOB, "b", &blob));
    bytesTag->setValue(nullptr);
    EXPECT_EQ(static_cast<MetaBlob*>(bytesTag->value())->length, 0u);
    // Type byte and name length make 3, the one-letter name 1 and the blob length 4: 8 bytes with
    // no data.
    EXPECT_EQ(bytesTag->size(), 3 + 1 + 4);
}

// A stream that takes only its first bytes shows where a write stopped.
TEST_F(MetaTagTest, WriteFailuresAreReportedOnTheDebugChannel) {
    std::unique_ptr<MetaTag> text(MetaTag::makeTag(TAG_STRING, nullptr, "value"));
    // The unnamed text takes 11 bytes: 4 for type, name length and "n", 2 for the text length and
    // 5 for the text. With room for 0 to 3 bytes the common part fails and reports it.
    for (uint32_t room = 0; room < 4; room++) {
        SCOPED_TRACE(room);
        ui.reset();
        std::string buffer(room, '\0');
        zq_ram_file_class out(buffer.data(), room, 0);
        EXPECT_FALSE(text->toBytes(&out));
        EXPECT_EQ(ui.debugged, "**ZQ error in MetaTag::toBytes()\n");
    }
    // From 4 to 10 bytes the common part fits and the value fails, so the message comes from the
    // string class. With 11 the write would succeed.
    for (uint32_t room = 4; room < 11; room++) {
        SCOPED_TRACE(room);
        ui.reset();
        std::string buffer(room, '\0');
        zq_ram_file_class out(buffer.data(), room, 0);
        EXPECT_FALSE(text->toBytes(&out));
        EXPECT_EQ(ui.debugged, "**ZQ error in MetaTagString::toBytes()\n");
    }
    int number = 1;
    std::unique_ptr<MetaTag> integer(MetaTag::makeTag(TAG_INT, nullptr, &number));
    // An int tag takes 8 bytes, so 6 leave room for the common part and half of the value. This
    // failure shows only in the return value, with no message on either channel.
    std::string buffer(6, '\0');
    zq_ram_file_class out(buffer.data(), 6, 0);
    ui.reset();
    EXPECT_FALSE(integer->toBytes(&out));
    EXPECT_EQ(ui.debugged, "");
    EXPECT_EQ(ui.printed, "");
}

// The language texts replace display names while other threads may print
// them: a replaced text stays readable.
TEST_F(MetaTagTest, ReplacedDisplayNamesStayReadable) {
    std::unique_ptr<MetaTag> tag(MetaTag::makeSpecialTag(ST_SIZE, nullptr));
    // Keeps the bare pointer across the replacement, as a thread in the middle of printing would.
    const char* before = tag->displayName();
    SpecialTagTable[ST_SIZE].displayName.set("Taille");
    // The existing tag shows the new text at once, so it looks the name up in the table on each
    // call and holds no copy.
    EXPECT_STREQ(tag->displayName(), "Taille");
    EXPECT_STREQ(before, "Size");
    // A null text is shown as an empty string, so callers of displayName() need no null check
    // here.
    SpecialTagTable[ST_SIZE].displayName.set(nullptr);
    EXPECT_STREQ(tag->displayName(), "");
    // Filling the table again brings back the default name, also for a tag made before the change.
    initSpecialTags();
    EXPECT_STREQ(tag->displayName(), "Size");
}
