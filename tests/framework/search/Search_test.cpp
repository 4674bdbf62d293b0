/*
 * Checks search trees in each form they take: nodes built by constructors or read from wire bytes,
 * matched against Meta records, written back, cloned and printed as text. Bytes go through read()
 * into a node and through wire() out again, so a round trip can be compared as hex. The later
 * tests work on Search, which owns a tree, grows it with add() and takes a keyword out with
 * firstWord(). Depth runs through many of them, since reading, adding and walking all observe
 * SEARCH_MAX_DEPTH. The fixture's recorded output shows which messages the nodes printed, and
 * thereby which nodes were evaluated.
 */
#include "framework/Search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Meta.h"
#include "framework/MetaTag.h"
#include "framework/SN_Compound.h"
#include "framework/SN_FindStr.h"
#include "framework/SN_IntTagCompare.h"
#include "framework/SN_MatchAll.h"
#include "framework/SN_StrTagCompare.h"
#include "framework/SearchNode.h"
#include "framework/SpecialTagTable.h"
#include "tests/framework/meta/MetaTestSupport.h"
#include "tests/framework/meta/RecordingUI.h"
#include "tests/support/TestSupport.h"

using testsupport::bytes;
using testsupport::hex;

namespace {

class SearchTest : public ::testing::Test {
protected:
    // Has to run before a test calls sizeName() or typeName(), which read the table.
    void SetUp() override { initSpecialTags(); }
    RecordingUI ui;
};

// The code is the single byte 0x02, as the wire bytes and texts below show; that of typeName() is
// 0x03.
const char* sizeName() {
    return SpecialTagTable[ST_SIZE].code;
}
const char* typeName() {
    return SpecialTagTable[ST_TYPE].code;
}

std::unique_ptr<Meta> named(const char* name) {
    std::unique_ptr<Meta> meta(new Meta());
    meta->setSpecialTag(ST_NAME, name);
    return meta;
}

std::unique_ptr<Meta> sized(int size) {
    std::unique_ptr<Meta> meta(new Meta());
    meta->setSpecialTag(ST_SIZE, &size);
    return meta;
}

std::string wire(SearchNode* node) {
    return written([&](zq_file* f) { return node->toNetwork(f); });
}

std::string textOf(const SearchNode* node) {
    char buffer[1024] = "";
    // The text becomes a std::string before the local buffer goes out of scope.
    return node->toString(buffer, sizeof buffer);
}

// The position is reported even when no node results, so a test can see how far a failed read
// went.
std::unique_ptr<SearchNode> read(const std::string& data, int* consumed = nullptr) {
    ByteReader in(data);
    std::unique_ptr<SearchNode> node(SearchNode::readNode(in.get()));
    if (consumed != nullptr) {
        *consumed = in.position();
    }
    return node;
}

// A right-leaning chain of compounds over match-all leaves with levels levels.
std::string chainOfLevels(int levels) {
    std::string data;
    // Starts at 1 because the closing leaf is a level too. Three levels give 00 00 04, 00 00 04,
    // 04: two ANDs, each with a leaf on the left, and the last leaf on the right.
    for (int i = 1; i < levels; i++) {
        data += bytes({0x00, 0x00, 0x04});
    }
    return data + bytes({0x04});
}

}  // namespace

TEST_F(SearchTest, WorkedExamplesToExactWireBytes) {
    SN_Compound both(SEARCH_AND, new SN_FindStr("abc"), new SN_MatchAll());
    // Kind 0 and operation 0 open the compound, then come its children in order: kind 1 with a
    // two-byte length, low byte first, and the text, then kind 4. That is 2 + 6 + 1 = 9 bytes.
    EXPECT_EQ(hex(wire(&both)), hex(bytes({0x00, 0x00, 0x01, 0x03, 0x00, 'a', 'b', 'c', 0x04})));
    EXPECT_EQ(both.size(), 9);

    SN_IntTagCompare size(sizeName(), 1000, COMPARE_GE);
    // 1000 is 0x3E8, written low byte first as E8 03 00 00, then the comparison 3 and the tag name
    // with its length: 1 + 4 + 1 + 2 + 1 = 9.
    EXPECT_EQ(hex(wire(&size)), hex(bytes({0x03, 0xE8, 0x03, 0x00, 0x00, 0x03, 0x01, 0x00, 0x02})));
    EXPECT_EQ(size.size(), 9);

    SN_StrTagCompare type(typeName(), "Col");
    // The value comes before the tag name and is already lower-cased by the constructor.
    EXPECT_EQ(hex(wire(&type)), hex(bytes({0x02, 0x03, 0x00, 'c', 'o', 'l', 0x01, 0x00, 0x03})));
    EXPECT_EQ(type.size(), 9);

    SN_MatchAll all;
    EXPECT_EQ(hex(wire(&all)), hex(bytes({0x04})));
    EXPECT_EQ(all.size(), 1);
}

// Every kind read from the wire gives the same bytes when written again.
TEST_F(SearchTest, EveryKindReadsBackToTheSameBytes) {
    // Includes empty texts and names, a value with all bits set, and operations the nodes do not
    // know (9 in a comparison, 7 in a compound). Reading keeps such operations as they are; they
    // matter when the node is matched.
    const std::vector<std::string> trees = {
        bytes({0x04}),
        bytes({0x01, 0x03, 0x00, 'a', 'b', 'c'}),
        bytes({0x01, 0x00, 0x00}),
        bytes({0x02, 0x03, 0x00, 'c', 'o', 'l', 0x01, 0x00, 0x03}),
        bytes({0x02, 0x00, 0x00, 0x00, 0x00}),
        bytes({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x04, 0x00, 's', 'i', 'z', 'e'}),
        bytes({0x03, 0x01, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00, 0x02}),
        bytes({0x00, 0x03, 0x04, 0x00, 0x01, 0x01, 0x01, 0x00, 'x', 0x04}),
        bytes({0x00, 0x07, 0x04, 0x04}),
    };
    for (const std::string& data : trees) {
        SCOPED_TRACE(hex(data));
        int consumed = 0;
        std::unique_ptr<SearchNode> node = read(data, &consumed);
        ASSERT_NE(node, nullptr);
        // The reader must stop exactly at the end of the tree, or whatever follows it in a message
        // would be misread.
        EXPECT_EQ(consumed, static_cast<int>(data.size()));
        EXPECT_EQ(hex(wire(node.get())), hex(data));
        EXPECT_EQ(node->size(), static_cast<int>(data.size()));
        std::unique_ptr<SearchNode> copy(node->clone());
        EXPECT_EQ(hex(wire(copy.get())), hex(data));
    }
}

TEST_F(SearchTest, TextsReadFromTheWireAreLowerCased) {
    std::unique_ptr<SearchNode> node = read(bytes({0x01, 0x03, 0x00, 'A', 'b', 0xC4}));
    ASSERT_NE(node, nullptr);
    // Folding covers ASCII letters; the byte 0xC4 passes through unchanged.
    EXPECT_EQ(hex(wire(node.get())), hex(bytes({0x01, 0x03, 0x00, 'a', 'b', 0xC4})));
    node = read(bytes({0x02, 0x01, 0x00, 'Q', 0x01, 0x00, 'T'}));
    ASSERT_NE(node, nullptr);
    // The value 'Q' is folded but the tag name 'T' keeps its case.
    EXPECT_EQ(hex(wire(node.get())), hex(bytes({0x02, 0x01, 0x00, 'q', 0x01, 0x00, 'T'})));
}

TEST_F(SearchTest, MalformedTreesGiveNoNode) {
    int consumed = 0;
    EXPECT_EQ(read(bytes({0x05, 0x04}), &consumed), nullptr);
    // An unknown kind is refused on its first byte; the 0x04 behind it stays unread.
    EXPECT_EQ(consumed, 1);
    // The left child is valid and the right one is not. The compound fails as a whole instead of
    // keeping half a tree.
    EXPECT_EQ(read(bytes({0x00, 0x00, 0x04, 0x07}), &consumed), nullptr);
    EXPECT_EQ(read("", &consumed), nullptr);
    // Every cut of a valid tree fails as a whole.
    std::string whole =
        bytes({0x00, 0x01, 0x02, 0x01, 0x00, 'a',  0x01, 0x00, 0x03, 0x00, 0x00, 0x03, 0x05,
               0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x02, 0x01, 0x02, 0x00, 'x',  'y'});
    // An OR of a string condition and an AND, which in turn holds an integer condition and a
    // keyword. Its 2 + 7 + 2 + 9 + 5 = 25 bytes make the loop cut inside each kind of field, from
    // nothing at all to one byte short.
    ASSERT_NE(read(whole), nullptr);
    for (size_t cut = 0; cut < whole.size(); cut++) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(read(whole.substr(0, cut)), nullptr);
    }
    // Refusing a malformed tree is silent.
    EXPECT_EQ(ui.printed + ui.debugged, "");
}

// Trees from outside may have 64 levels, not 65; far deeper ones are refused
// without using the stack for every level.
TEST_F(SearchTest, TreesDeeperThanSixtyFourLevelsAreRefused) {
    std::unique_ptr<SearchNode> deepest = read(chainOfLevels(SEARCH_MAX_DEPTH));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->height(), 64);
    EXPECT_EQ(hex(wire(deepest.get())), hex(chainOfLevels(SEARCH_MAX_DEPTH)));
    // The walk in match() must reach as deep as the reader allows, or a tree accepted at the limit
    // would not match.
    EXPECT_TRUE(deepest->match(named("x").get()));
    EXPECT_EQ(read(chainOfLevels(SEARCH_MAX_DEPTH + 1)), nullptr);
    EXPECT_EQ(read(chainOfLevels(200000)), nullptr);
    // The left-leaning form too.
    std::string left = std::string(2 * 64, '\0') + std::string(65, '\x04');
    // Here 128 zero bytes are 64 nested AND headers, followed by their 65 leaves: 65 levels. One
    // header and one leaf fewer, below, give exactly 64 and are accepted.
    EXPECT_EQ(read(left), nullptr);
    std::string leftFits = std::string(2 * 63, '\0') + std::string(64, '\x04');
    EXPECT_NE(read(leftFits), nullptr);
}

// A tree built by hand past the limit is walked only to the limit.
TEST_F(SearchTest, WalksOfHandBuiltTreesStopAtTheLimit) {
    SearchNode* tree = new SN_MatchAll();
    for (int i = 0; i < 100; i++) {
        // The constructors do not check the depth, so 100 compounds above one leaf give a height
        // of 101.
        tree = new SN_Compound(SEARCH_AND, new SN_MatchAll(), tree);
    }
    std::unique_ptr<SearchNode> owned(tree);
    EXPECT_EQ(tree->height(), 101);
    // Each leaf here would match, so the false comes from the depth: what lies past the limit
    // counts as no match.
    EXPECT_FALSE(tree->match(named("x").get()));
    bool ok = true;
    written([&](zq_file* f) { return tree->toNetwork(f); }, &ok);
    // Writing reports failure, so a caller cannot take a cut tree for a complete one.
    EXPECT_FALSE(ok);
    std::unique_ptr<SearchNode> copy(tree->clone());
    EXPECT_LE(copy->height(), SEARCH_MAX_DEPTH);
    EXPECT_LT(tree->size(), 2 * 101 + 102);
    char buffer[64] = "";
    tree->toString(buffer, sizeof buffer);
    // The text is cut to the 64-byte buffer, 63 characters and the terminator.
    EXPECT_EQ(std::string(buffer).size(), 63u);
}

TEST_F(SearchTest, KeywordsIgnoreAsciiCaseInAnyTextTag) {
    SN_FindStr keyword("ABC");
    EXPECT_STREQ(keyword.getText(), "abc");
    struct Row {
        const char* value;
        bool matches;
    };
    // The keyword must appear as one unbroken run: "ab" is too short, and "a b c" has the letters
    // but with spaces between them.
    const Row rows[] = {
        {"xAbCx", true}, {"abc", true}, {"ab", false}, {"", false}, {"a b c", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(keyword.match(named(row.value).get()), row.matches);
        Meta other;
        other.setTag("Artist", row.value, TAG_STRING);
        EXPECT_EQ(keyword.match(&other), row.matches);
        Meta unnamed;
        // A text tag without a name is searched as well, unlike in the string conditions further
        // down.
        unnamed.addTag(MetaTag::makeTag(TAG_STRING, nullptr, row.value));
        EXPECT_EQ(keyword.match(&unnamed), row.matches);
    }
    // Not in integer tags, nor in bytes above 0x7F folded by a locale.
    EXPECT_FALSE(SN_FindStr("1000").match(sized(1000).get()));
    EXPECT_FALSE(SN_FindStr("\xE4").match(named("\xC4").get()));
    EXPECT_TRUE(SN_FindStr("\xC4").match(named("x\xC4").get()));
}

TEST_F(SearchTest, EmptyTextsAndAbsentValues) {
    SN_FindStr empty("");
    EXPECT_TRUE(empty.match(named("x").get()));
    // An empty keyword matches a text that has at least one character, but neither an empty value
    // nor a null one.
    EXPECT_FALSE(empty.match(named("").get()));
    Meta absent;
    absent.addTag(MetaTag::makeTag(TAG_STRING, "t", nullptr));
    EXPECT_FALSE(empty.match(&absent));
    EXPECT_FALSE(SN_FindStr("x").match(&absent));
    SN_FindStr fromNull(nullptr);
    // A null text behaves like the empty keyword.
    EXPECT_TRUE(fromNull.match(named("x").get()));
    Meta none;
    EXPECT_FALSE(empty.match(&none));
    EXPECT_FALSE(SN_StrTagCompare(typeName(), "").match(&none));
}

TEST_F(SearchTest, StringConditionsNeedTheTagName) {
    SN_StrTagCompare type(typeName(), "Col");
    EXPECT_STREQ(type.getValue(), "col");
    // The value may stand anywhere in the tag's text and in any ASCII case, so "xCOLx" holds too.
    for (const char* value : {"Col", "col", "collection", "xCOLx"}) {
        SCOPED_TRACE(value);
        Meta meta;
        meta.setSpecialTag(ST_TYPE, value);
        EXPECT_TRUE(type.match(&meta));
    }
    // The right text under other tag names must not count.
    Meta wrongTag;
    wrongTag.setSpecialTag(ST_NAME, "Col");
    wrongTag.setSpecialTag(ST_FORMAT, "col");
    EXPECT_FALSE(type.match(&wrongTag));
    Meta unnamed;
    unnamed.addTag(MetaTag::makeTag(TAG_STRING, nullptr, "col"));
    EXPECT_FALSE(type.match(&unnamed));
    // The match has to go on past the tag named "Type" and past the first type tag, "pro", to find
    // the second one.
    Meta secondTag;
    secondTag.setTag("Type", "audio", TAG_STRING);
    secondTag.addTag(MetaTag::makeSpecialTag(ST_TYPE, "pro"));
    secondTag.addTag(MetaTag::makeSpecialTag(ST_TYPE, "Col"));
    EXPECT_TRUE(type.match(&secondTag));
    // The name is compared with the tag's one-byte code, so the readable word "type" does not
    // reach the special tag.
    EXPECT_FALSE(SN_StrTagCompare("type", "col").match(&secondTag));
    // A null name in the condition does not pair up with the tag that has no name.
    EXPECT_FALSE(SN_StrTagCompare(nullptr, "col").match(&unnamed));
}

TEST_F(SearchTest, IntegerConditionsCompareSigned) {
    EXPECT_TRUE(SN_IntTagCompare(sizeName(), 1000, COMPARE_GE).match(sized(1000).get()));
    EXPECT_FALSE(SN_IntTagCompare(sizeName(), 1000, COMPARE_GE).match(sized(999).get()));
    // A record without the tag fails the condition.
    EXPECT_FALSE(SN_IntTagCompare(sizeName(), 1000, COMPARE_GE).match(named("x").get()));
    // Rows: the tag's value against the node's 5, for each comparison.
    struct Row {
        int op;
        bool below, equal, above;
    };
    // The tag's value stands on the left of the operator: COMPARE_GT against 5 holds for 6 and
    // fails for 4 and 5.
    const Row rows[] = {
        {COMPARE_EQ, false, true, false}, {COMPARE_GT, false, false, true},
        {COMPARE_LT, true, false, false}, {COMPARE_GE, false, true, true},
        {COMPARE_LE, true, true, false},  {COMPARE_NE, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.op);
        SN_IntTagCompare node(sizeName(), 5, row.op);
        EXPECT_EQ(node.match(sized(4).get()), row.below);
        EXPECT_EQ(node.match(sized(5).get()), row.equal);
        EXPECT_EQ(node.match(sized(6).get()), row.above);
    }
    // An unsigned comparison would see -1 as 4294967295 and fail here.
    EXPECT_TRUE(SN_IntTagCompare(sizeName(), 0, COMPARE_LT).match(sized(-1).get()));
    // Any Int tag of the name may hold; tags of other types are passed over.
    Meta several;
    int small = 1;
    int large = 2000;
    several.addTag(MetaTag::makeTag(TAG_STRING, "n1", "5000"));
    several.addTag(MetaTag::makeTag(TAG_INT, "n1", &small));
    several.addTag(MetaTag::makeTag(TAG_INT, "n1", &large));
    // The first Int tag, 1, fails, and the match goes on to 2000. The text "5000" plays no part.
    EXPECT_TRUE(SN_IntTagCompare("n1", 1000, COMPARE_GT).match(&several));
    // With no tag of that name even "not equal" is false, since there is nothing to compare.
    EXPECT_FALSE(SN_IntTagCompare("n2", 0, COMPARE_NE).match(&several));

    // Operation 6 is one past the last comparison. The line is printed twice because two Int tags
    // named "n1" are tried and neither holds.
    SN_IntTagCompare unknown("n1", 0, 6);
    EXPECT_FALSE(unknown.match(&several));
    EXPECT_EQ(ui.printed,
              "Unknown Operation in SN_IntTagCompareUnknown Operation in SN_IntTagCompare");
    int newValue = 3000;
    SN_IntTagCompare settable("n1", 0, COMPARE_GT);
    // Replaces the 0 that both tags exceed; neither 1 nor 2000 is greater than 3000.
    settable.setValue(&newValue);
    EXPECT_FALSE(settable.match(&several));
}

// The truth table of every operation, and which children each evaluates: a
// child that prints when evaluated shows whether it was.
TEST_F(SearchTest, CompoundOperationsEvaluateTheirChildrenAsDefined) {
    auto leaf = [](bool holds) -> SearchNode* {
        // A compound of an unknown op prints its line and fails; an OR around
        // it with match-all holds. Either way the evaluation prints once.
        SearchNode* marker = new SN_Compound(9, new SN_MatchAll(), new SN_MatchAll());
        if (!holds) {
            // Left bare, the marker prints once and is false. Inside the OR it is evaluated first,
            // prints once, and match-all then makes the result true.
            return marker;
        }
        return new SN_Compound(SEARCH_OR, marker, new SN_MatchAll());
    };
    struct Row {
        int op;
        bool result[4];    // for (left, right) = FF, FT, TF, TT
        int evaluated[4];  // children evaluated
    };
    // An AND is settled by a false left child and an OR by a true one, so the right is skipped.
    // XOR needs both. SEARCH_RIGHT_NOT_LEFT is already false when the left holds, hence 1 in its
    // last two columns.
    const Row rows[] = {
        {SEARCH_AND, {false, false, false, true}, {1, 1, 2, 2}},
        {SEARCH_OR, {false, true, true, true}, {2, 2, 1, 1}},
        {SEARCH_AND_NOT, {false, false, true, false}, {1, 1, 2, 2}},
        {SEARCH_XOR, {false, true, true, false}, {2, 2, 2, 2}},
        {SEARCH_RIGHT_NOT_LEFT, {false, true, false, false}, {2, 2, 1, 1}},
    };
    std::unique_ptr<Meta> meta = named("x");
    const std::string line = "Unknown Operation in Search";
    for (const Row& row : rows) {
        for (int c = 0; c < 4; c++) {
            SCOPED_TRACE(std::to_string(row.op) + "/" + std::to_string(c));
            // Bit 1 of c is the left value and bit 0 the right: c = 2 is left true, right false,
            // the third column.
            SN_Compound node(row.op, leaf(c >= 2), leaf(c % 2 == 1));
            // Clears what earlier rounds printed, so that the length below belongs to one match.
            ui.reset();
            EXPECT_EQ(node.match(meta.get()), row.result[c]);
            // An evaluated leaf prints the line once whatever its value, so the printed length is
            // the line's length times the number of children evaluated.
            EXPECT_EQ(ui.printed.size(), line.size() * row.evaluated[c]);
        }
    }
    SN_Compound unknown(7, new SN_MatchAll(), new SN_MatchAll());
    ui.reset();
    EXPECT_FALSE(unknown.match(meta.get()));
    EXPECT_EQ(ui.printed, line);
    // An operation with no sign of its own leaves one space between the children.
    EXPECT_EQ(textOf(&unknown), " ( * * ) ");
}

TEST_F(SearchTest, EmptySearchMatchesAndWritesNothing) {
    Search search;
    EXPECT_FALSE(search.match(named("x").get()));
    bool ok = true;
    EXPECT_EQ(written([&](zq_file* f) { return search.toNetwork(f); }, &ok), "");
    // With no tree there is nothing to send, and that is reported as a failure rather than as an
    // empty success.
    EXPECT_FALSE(ok);
    EXPECT_EQ(search.size(), 0);
    EXPECT_EQ(search.getRoot(), nullptr);
    char buffer[32];
    EXPECT_STREQ(search.toString(buffer, sizeof buffer), "search(  )");
    EXPECT_FALSE(search.isAlternate());
}

TEST_F(SearchTest, AddsBuildLeftLeaningTreesAndTheirText) {
    Search search;
    // The first node becomes the root, so its operation is not used: three adds give two ORs.
    search.add(new SN_FindStr("a"), SEARCH_OR);
    search.add(new SN_FindStr("b"), SEARCH_OR);
    search.add(new SN_FindStr("c"), SEARCH_OR);
    char buffer[128];
    EXPECT_STREQ(search.toString(buffer, sizeof buffer), "search(  (  ( a | b )  | c )  )");
    EXPECT_EQ(hex(written([&](zq_file* f) { return search.toNetwork(f); })),
              hex(bytes({0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 'a', 0x01, 0x01, 0x00, 'b', 0x01,
                         0x01, 0x00, 'c'})));
    // Two compounds of 2 bytes and three keywords of 4: 2 * 2 + 3 * 4 = 16.
    EXPECT_EQ(search.size(), 16);
    EXPECT_EQ(search.getRoot()->cost(), 30);
    EXPECT_TRUE(search.match(named("xbx").get()));
    EXPECT_FALSE(search.match(named("xyz").get()));
    // The text form is cut to the buffer.
    EXPECT_STREQ(search.toString(buffer, 12), "search(  ( ");
    EXPECT_FALSE(search.add(nullptr, SEARCH_AND));

    Search typed;
    typed.add(new SN_StrTagCompare(typeName(), "Audio"), SEARCH_AND);
    typed.add(new SN_IntTagCompare(sizeName(), 10, COMPARE_LE), SEARCH_AND);
    typed.add(new SN_MatchAll(), SEARCH_AND_NOT);
    typed.add(new SN_FindStr("x"), SEARCH_XOR);
    typed.add(new SN_FindStr("y"), SEARCH_RIGHT_NOT_LEFT);
    EXPECT_EQ(std::string(typed.toString(buffer, sizeof buffer)),
              "search(  (  (  (  ( \x03=audio & \x02<=10 )  ! * )  x x )  y )  )");
    // The terms follow the order of the adds, one for each leaf; the compounds themselves add
    // nothing.
    EXPECT_EQ(typed.getRoot()->cost(), 3 + 1 + 0 + 10 + 10);
}

// Long chains of AND, OR and XOR stay within the depth limit by regrouping,
// and still match what every word matches; other operations refuse.
TEST_F(SearchTest, LongChainsStayWithinTheDepthLimit) {
    Search filter;
    const int words = 500;
    for (int i = 0; i < words; i++) {
        // The closing z keeps one word from being contained in another: "w1" would also be found
        // in "w10", "w1z" is not found in "w10z".
        EXPECT_TRUE(filter.add(new SN_FindStr(("w" + std::to_string(i) + "z").c_str()), SEARCH_OR));
    }
    // Hung one below the other, 500 words would give 500 levels.
    EXPECT_LE(filter.getRoot()->height(), SEARCH_MAX_DEPTH);
    for (int i = 0; i < words; i++) {
        EXPECT_TRUE(filter.match(named(("a w" + std::to_string(i) + "z b").c_str()).get())) << i;
    }
    // One past the last word added, so regrouping must not have made the filter too generous.
    EXPECT_FALSE(filter.match(named("w500z").get()));
    // Its wire form is a tree that reads back.
    std::string data = written([&](zq_file* f) { return filter.toNetwork(f); });
    EXPECT_EQ(static_cast<int>(data.size()), filter.size());
    // The reader applies the same depth limit, so a regrouped tree is one that the receiving side
    // accepts.
    EXPECT_NE(read(data), nullptr);

    Search chain;
    // The first add is a lone leaf of height 1 and each later one puts a compound on top, so 64
    // adds reach height 64.
    for (int i = 0; i < SEARCH_MAX_DEPTH; i++) {
        EXPECT_TRUE(chain.add(new SN_MatchAll(), SEARCH_AND_NOT)) << i;
    }
    EXPECT_EQ(chain.getRoot()->height(), SEARCH_MAX_DEPTH);
    EXPECT_FALSE(chain.add(new SN_MatchAll(), SEARCH_AND_NOT));
    // The refused add left the tree as it was.
    EXPECT_EQ(chain.getRoot()->height(), SEARCH_MAX_DEPTH);
}

TEST_F(SearchTest, FirstWordTakesTheFirstKeywordOut) {
    Search three;
    three.add(new SN_FindStr("one two three"), SEARCH_AND);
    EXPECT_STREQ(three.firstWord(), "one");
    // The rest of the keyword is split into one keyword per word, joined by AND, with the later
    // word on the left.
    EXPECT_EQ(textOf(three.getRoot()), " ( three & two ) ");
    // A second call gives the word already taken; it does not take "two" or "three" from the tree.
    EXPECT_STREQ(three.firstWord(), "one");

    for (const char* text : {"one", "one ", "  one  "}) {
        SCOPED_TRACE(text);
        Search single;
        single.add(new SN_FindStr(text), SEARCH_AND);
        EXPECT_STREQ(single.firstWord(), "one");
        ASSERT_NE(single.getRoot(), nullptr);
        // With its one word gone the keyword turns into match-all, so the tree still matches the
        // records found by that word. The spaces around it must not leave empty keywords behind.
        EXPECT_EQ(single.getRoot()->getKind(), SearchNode::MATCH_ALL);
    }

    Search spaces;
    spaces.add(new SN_FindStr("   "), SEARCH_AND);
    // Spaces hold no word: the result is empty, and the keyword is still replaced by match-all.
    EXPECT_STREQ(spaces.firstWord(), "");
    EXPECT_EQ(spaces.getRoot()->getKind(), SearchNode::MATCH_ALL);

    // In a compound AND the word comes from the left, and what is left of
    // the keyword takes its place.
    Search typed;
    typed.add(new SN_FindStr("Alpha Beta"), SEARCH_AND);
    typed.add(new SN_IntTagCompare(sizeName(), 1, COMPARE_GT), SEARCH_AND);
    EXPECT_STREQ(typed.firstWord(), "alpha");
    EXPECT_EQ(textOf(typed.getRoot()), " ( beta & \x02>1 ) ");

    Search leftIsCondition;
    leftIsCondition.add(new SN_IntTagCompare(sizeName(), 1, COMPARE_GT), SEARCH_AND);
    leftIsCondition.add(new SN_FindStr("gamma"), SEARCH_AND);
    // The left child holds no keyword, so the word comes from the right. Nothing is left of that
    // keyword, and the compound gives way to the remaining condition.
    EXPECT_STREQ(leftIsCondition.firstWord(), "gamma");
    EXPECT_EQ(textOf(leftIsCondition.getRoot()), "\x02>1");

    Search orTree;
    orTree.add(new SN_FindStr("a"), SEARCH_OR);
    orTree.add(new SN_FindStr("b"), SEARCH_OR);
    // A record may match an OR without holding a particular word, so none is taken out and the
    // tree stays whole.
    EXPECT_STREQ(orTree.firstWord(), "");
    EXPECT_EQ(textOf(orTree.getRoot()), " ( a | b ) ");

    Search none;
    EXPECT_STREQ(none.firstWord(), "");
    EXPECT_EQ(none.getRoot(), nullptr);
}

TEST_F(SearchTest, FirstWordCutsLongRunsAndKeepsManyWordsWithinTheLimit) {
    std::string text = std::string(300, 'q') + " end";
    Search run;
    run.add(new SN_FindStr(text.c_str()), SEARCH_AND);
    // One word is at most 255 characters; the other 45 of the 300 stay in the tree as a keyword,
    // so the condition on them is kept.
    EXPECT_EQ(std::string(run.firstWord()), std::string(255, 'q'));
    EXPECT_EQ(textOf(run.getRoot()), " ( end & " + std::string(45, 'q') + " ) ");

    std::string many;
    for (int i = 0; i < 1000; i++) {
        many += "k" + std::to_string(i) + " ";
    }
    Search words;
    words.add(new SN_FindStr(many.c_str()), SEARCH_AND);
    EXPECT_STREQ(words.firstWord(), "k0");
    // 999 words are left after "k0", far more than one chain could hold within the limit, so they
    // have to be grouped.
    EXPECT_LE(words.getRoot()->height(), SEARCH_MAX_DEPTH);
    EXPECT_TRUE(words.match(named(many.c_str()).get()));
    // All the remaining words are still required; this text lacks "k3", for one.
    EXPECT_FALSE(words.match(named("k1 k2").get()));
}

TEST_F(SearchTest, FromNetworkReplacesTheTree) {
    Search search;
    search.add(new SN_FindStr("old words"), SEARCH_AND);
    // Makes the search remember "old". The new tree must drop that word, or the call after reading
    // would return it instead of "nw".
    search.firstWord();
    search.setAlternate(true);
    ByteReader in(bytes({0x01, 0x02, 0x00, 'n', 'w'}));
    EXPECT_TRUE(search.fromNetwork(in.get()));
    // Reading replaces the tree but leaves the alternate flag alone.
    EXPECT_TRUE(search.isAlternate());
    EXPECT_STREQ(search.firstWord(), "nw");
    ByteReader bad(bytes({0x09}));
    EXPECT_FALSE(search.fromNetwork(bad.get()));
    // A failed read does not bring the previous tree back; the search is empty afterwards.
    EXPECT_EQ(search.getRoot(), nullptr);
    search.clear();
    EXPECT_STREQ(search.firstWord(), "");
}

TEST_F(SearchTest, OperatorTexts) {
    // Room for two characters and the terminator, the longest any of these texts gets.
    char buffer[3];
    const char* texts[] = {"=", ">", "<", ">=", "<=", "!="};
    for (int op = 0; op < 6; op++) {
        EXPECT_STREQ(SearchNode::opText(op, buffer), texts[op]);
    }
    EXPECT_STREQ(SearchNode::opText(6, buffer), "ER");
    EXPECT_STREQ(SearchNode::opText(-1, buffer), "ER");
    SN_IntTagCompare node("n", -7, 9);
    // The parts are name, operator and value, with "ER" in the place of an unknown operator.
    EXPECT_EQ(textOf(&node), "nER-7");
}

TEST_F(SearchTest, ReferenceCountDeletesTheSearchWithItsTree) {
    // Must come from new, as the last release() deletes it. The count starts at 0, so two addRef()
    // calls are balanced by two releases, and after the first the search is still usable.
    Search* search = new Search();
    search->add(new SN_FindStr("a"), SEARCH_AND);
    search->addRef();
    search->addRef();
    search->release();
    EXPECT_TRUE(search->match(named("a").get()));
    search->release();  // deletes it; the sanitizer build checks the tree goes too
}
