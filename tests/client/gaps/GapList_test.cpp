// Gap lists: merging on add, filling with the split piece appended at the
// end, inversion over a size, the list order the partial file relies on, the
// stored form to exact bytes (and its refusal of what it cannot hold), and
// offsets at the edge of the signed 32-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/gaps/Gap.h"
#include "client/gaps/GapList.h"
#include "tests/client/CaptureUI.h"
#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

using testsupport::bytes;
using testsupport::hex;
using Ranges = std::vector<std::pair<int32_t, int32_t>>;

// The gaps are returned in list order, not sorted by offset, because that order is part of what
// the tests compare: a gap split by a fill gets its second piece at the end of the list.
Ranges rangesOf(GapList& list) {
    Ranges out;
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(list.getList(), &cursor)) {
        Gap* g = static_cast<Gap*>(v);
        out.emplace_back(g->start, g->end);
    }
    return out;
}

// Uses append and not addGap, since addGap merges what overlaps or touches and could not build a
// list in a chosen order. The gaps are allocated here and handed to the list; the tests never
// delete them.
void appendAll(GapList& list, const Ranges& ranges) {
    for (auto [s, e] : ranges)
        list.append(new Gap(s, e));
}

// Writes the stored form into a growing memory file and returns its bytes.
std::string storedForm(GapList& list, bool* ok = nullptr) {
    zq_ram_file_class out(nullptr, 0, 64);
    bool written = list.toBytes(&out);
    if (ok != nullptr)
        *ok = written;
    // The bytes are copied into the string before the buffer is freed on the next line. The memory
    // file's buffer is released here by hand, so it must not be used after that.
    std::string form(static_cast<const char*>(out.get_buffer()), static_cast<size_t>(out.size()));
    zq_free(out.get_buffer());
    return form;
}

// The string is taken by value because the memory file reads directly from its buffer, which
// therefore has to live until fromBytes has returned.
bool readStored(GapList& list, std::string form) {
    zq_ram_file_class in(form.data(), static_cast<uint32_t>(form.size()), 0);
    return list.fromBytes(&in);
}

// One row: gaps appended first, then the operations, then the gaps expected
// in list order.
struct Row {
    // The edits are a function so that one row can run several in sequence and check their
    // combined result.
    const char* what;
    Ranges initial;
    std::function<void(GapList&)> ops;
    Ranges expected;
};

TEST(GapList, EditsKeepListOrderAndMergeAsTheyShould) {
    // Ranges include their start and exclude their end. Touching counts differently for the two
    // edits: a fill of 10-20 leaves the gap 20-30 alone, while an add of 10-20 merges with it into
    // 10-30.
    const std::vector<Row> rows = {
        {"fill from the start, then an add inside changes nothing",
         {{0, 1000}},
         [](GapList& g) {
             g.fill(0, 10);
             g.addGap(100, 200);
         },
         {{10, 1000}}},
        {"a split gap's second piece is appended; an add widens it",
         {{10, 1000}},
         [](GapList& g) {
             // The fill cuts 10-1000 into 10-100, which stays in place, and 200-1000, which is
             // appended. The add of 150-250 overlaps only the second piece and moves its start
             // down to 150.
             g.fill(100, 200);
             g.addGap(150, 250);
         },
         {{10, 100}, {150, 1000}}},
        {"fill over a whole gap deletes it", {{100, 150}}, [](GapList& g) { g.fill(80, 155); }, {}},
        {"fill the tail of a gap",
         {{870, 900}},
         [](GapList& g) { g.fill(890, 900); },
         {{870, 890}}},
        {"fill inside a gap appends the rest",
         {{160, 300}, {400, 500}},
         [](GapList& g) { g.fill(170, 180); },
         {{160, 170}, {400, 500}, {180, 300}}},
        {"fill past a gap's end", {{0, 50}}, [](GapList& g) { g.fill(10, 60); }, {{0, 10}}},
        {"fill covering several whole gaps deletes them all",
         {{0, 10}, {20, 30}, {40, 50}, {60, 70}},
         [](GapList& g) { g.fill(5, 65); },
         {{0, 5}, {65, 70}}},
        {"fill ending exactly at a gap's end",
         {{0, 100}},
         [](GapList& g) { g.fill(50, 100); },
         {{0, 50}}},
        {"fill that touches a gap leaves it",
         {{20, 30}},
         [](GapList& g) {
             g.fill(10, 20);
             g.fill(30, 40);
         },
         {{20, 30}}},
        {"an add that touches a gap's start merges with it",
         {{20, 30}},
         [](GapList& g) { g.addGap(10, 20); },
         {{10, 30}}},
        {"an add that touches a gap's end merges with it",
         {{20, 30}},
         [](GapList& g) { g.addGap(30, 40); },
         {{20, 40}}},
        {"an add bridging two gaps keeps the first in place",
         {{100, 110}, {0, 10}, {20, 30}},
         [](GapList& g) { g.addGap(5, 25); },
         {{100, 110}, {0, 30}}},
        {"an add covering gaps swallows them into the first",
         {{40, 50}, {10, 20}, {60, 70}},
         [](GapList& g) { g.addGap(0, 100); },
         {{0, 100}}},
        {"an add apart from every gap is appended",
         {{0, 10}},
         [](GapList& g) { g.addGap(20, 30); },
         {{0, 10}, {20, 30}}},
        {"an add bridging gaps listed in reverse order",
         {{20, 30}, {0, 10}},
         [](GapList& g) { g.addGap(5, 25); },
         {{0, 30}}},
        {"invert over the size",
         {{10, 100}, {150, 1000}},
         [](GapList& g) { g.invert(1000); },
         {{0, 10}, {100, 150}}},
        {"invert an empty list", {}, [](GapList& g) { g.invert(500); }, {{0, 500}}},
        {"invert a list missing everything", {{0, 500}}, [](GapList& g) { g.invert(500); }, {}},
        {"invert keeps the order of the pieces of [0, size)",
         {{600, 700}, {100, 200}},
         [](GapList& g) { g.invert(1000); },
         {{0, 100}, {700, 1000}, {200, 600}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own list. Emptiness is checked next to the contents, so the rows that
        // delete the last gap also cover isEmpty.
        GapList list;
        appendAll(list, row.initial);
        row.ops(list);
        EXPECT_EQ(rangesOf(list), row.expected);
        EXPECT_EQ(list.isEmpty(), row.expected.empty());
    }
}

// The reference run that the client's built-in self-test repeats.
TEST(GapList, ReferenceRunStepByStep) {
    CaptureUI ui;
    GapList g;
    g.append(new Gap(0, 1000));
    g.fill(0, 10);
    g.addGap(100, 200);
    EXPECT_EQ(rangesOf(g), (Ranges{{10, 1000}}));
    g.fill(100, 200);
    g.addGap(150, 250);
    EXPECT_EQ(rangesOf(g), (Ranges{{10, 100}, {150, 1000}}));
    // With 10-100 and 150-1000 missing, the inverse within 1000 is 0-10 and 100-150. The appended
    // 800-1000 is then simply the third entry.
    g.invert(1000);
    g.append(new Gap(800, 1000));
    EXPECT_EQ(rangesOf(g), (Ranges{{0, 10}, {100, 150}, {800, 1000}}));
    GapList b;
    appendAll(b, {{0, 50}, {800, 900}, {100, 150}, {160, 300}});
    // copyFrom replaces what the list held, unlike copyTo, which adds to its target. The order of
    // the source is kept although it is not sorted by offset, and the source itself stays
    // unchanged.
    g.copyFrom(&b);
    EXPECT_EQ(rangesOf(g), (Ranges{{0, 50}, {800, 900}, {100, 150}, {160, 300}}));
    EXPECT_EQ(rangesOf(b), (Ranges{{0, 50}, {800, 900}, {100, 150}, {160, 300}}));
    // Traced in turn: 800-900 loses its front and becomes 850-900, 100-150 is covered and deleted,
    // 160-300 splits with 180-300 going to the end, and 0-50 loses its tail and becomes 0-10.
    g.fill(700, 850);
    g.fill(80, 155);
    g.fill(170, 180);
    g.fill(10, 60);
    EXPECT_EQ(rangesOf(g), (Ranges{{0, 10}, {850, 900}, {160, 170}, {180, 300}}));
    // The first fill trims 850-900 to 870-900, and the next two delete 160-170 and 180-300.
    // Nothing is then left near 100-300, so the add appends it as a new gap.
    g.fill(850, 870);
    g.fill(160, 170);
    g.fill(180, 400);
    g.addGap(100, 300);
    EXPECT_EQ(rangesOf(g), (Ranges{{0, 10}, {870, 900}, {100, 300}}));
    g.fill(890, 900);
    g.fill(70, 300);
    EXPECT_EQ(rangesOf(g), (Ranges{{0, 10}, {870, 890}}));
}

TEST(GapList, OverlapTests) {
    GapList g;
    appendAll(g, {{20, 30}, {50, 60}});
    // The two functions can give different answers. For 0-100 both gaps lie wholly inside the
    // range, so overlaps is true while firstOverlap writes nothing. When it does write, the result
    // is cut to the range asked for: 10-21 against 20-30 gives 20-21.
    struct Case {
        int32_t start, end;
        bool overlaps;
        std::pair<int32_t, int32_t> first;  // (-1, -1): out stays as it was
    };
    // Touching is not overlapping; gaps lying inside the range are no first
    // overlap; the first gap in list order wins.
    const std::vector<Case> cases = {
        {10, 20, false, {-1, -1}}, {30, 40, false, {-1, -1}}, {10, 21, true, {20, 21}},
        {29, 40, true, {29, 30}},  {22, 25, true, {22, 25}},  {0, 100, true, {-1, -1}},
        {25, 55, true, {25, 30}},  {30, 50, false, {-1, -1}}, {55, 70, true, {55, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << ")");
        EXPECT_EQ(g.overlaps(c.start, c.end), c.overlaps);
        // Starts from values no gap has, so an untouched result can be told from a written one. A
        // caller has to set it beforehand in the same way, because firstOverlap may leave it
        // alone.
        Gap out(-1, -1);
        g.firstOverlap(c.start, c.end, &out);
        EXPECT_EQ(std::make_pair(out.start, out.end), c.first);
    }
    GapList empty;
    EXPECT_FALSE(empty.overlaps(0, INT32_MAX));
}

TEST(GapList, CopiesAppendInOrderAndACopyOntoItselfChangesNothing) {
    GapList a, b;
    appendAll(a, {{5, 6}, {1, 2}});
    appendAll(b, {{9, 10}});
    // The target keeps its own 9-10, and the copies follow in the order of the source, unsorted.
    a.copyTo(&b);
    EXPECT_EQ(rangesOf(b), (Ranges{{9, 10}, {5, 6}, {1, 2}}));
    a.copyFrom(&a);  // would wait for ever on its own lock
    EXPECT_EQ(rangesOf(a), (Ranges{{5, 6}, {1, 2}}));
    // Copying does not merge, so the list now holds its gaps twice.
    a.copyTo(&a);  // each gap copied once, not for ever
    EXPECT_EQ(rangesOf(a), (Ranges{{5, 6}, {1, 2}, {5, 6}, {1, 2}}));
    b.clear();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_TRUE(rangesOf(b).empty());
}

TEST(GapList, PrintsItsTextForm) {
    CaptureUI ui;
    GapList g;
    appendAll(g, {{10, 100}, {150, 1000}});
    // The text starts with a line break before the heading, and the entries are numbered from 1.
    // An empty list prints the heading alone.
    g.print();
    EXPECT_EQ(ui.text(), "\n#   (start- end)\n(1) (10-100)\n(2) (150-1000)\n");
    ui.clear();
    GapList empty;
    empty.print();
    EXPECT_EQ(ui.text(), "\n#   (start- end)\n");
}

TEST(GapList, StoredFormExactBytes) {
    GapList g;
    // The form is a 16-bit count followed by a 32-bit start and end for each gap, with the low
    // byte first: 1000 is 0x3E8 and is stored as E8 03 00 00. Three gaps take 2 + 3 x 8 = 26
    // bytes. The third gap has a different value in each byte of its start, so a wrong byte order
    // would show.
    appendAll(g, {{10, 100}, {150, 1000}, {0x12345678, 0x7FFFFFFF}});
    const std::string expected =
        bytes({3, 0,    10,   0, 0, 0,    100,  0,    0,    0,    150,  0,    0,
               0, 0xE8, 0x03, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F});
    bool ok = false;
    EXPECT_EQ(hex(storedForm(g, &ok)), hex(expected));
    EXPECT_TRUE(ok);
    EXPECT_EQ(g.byteSize(), 26);

    GapList back;
    back.append(new Gap(1, 2));  // replaced, not kept
    EXPECT_TRUE(readStored(back, expected));
    EXPECT_EQ(rangesOf(back), rangesOf(g));

    GapList empty;
    EXPECT_EQ(hex(storedForm(empty)), "00 00");
    EXPECT_EQ(empty.byteSize(), 2);
    // A count of 0 is a valid form, not an error: the read succeeds and removes the three gaps
    // loaded before.
    EXPECT_TRUE(readStored(back, bytes({0, 0})));
    EXPECT_TRUE(back.isEmpty());
}

// fromBytes does not merge: stored gaps come back as they were, overlapping or
// not, in their stored order.
TEST(GapList, StoredGapsAreTakenWithoutMerging) {
    GapList g;
    // The two stored gaps share 50-55 and the later one has the lower start, so either merging or
    // sorting would change the result.
    EXPECT_TRUE(readStored(g, bytes({2, 0, 50, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0, 55, 0, 0, 0})));
    EXPECT_EQ(rangesOf(g), (Ranges{{50, 60}, {0, 55}}));
}

TEST(GapList, MalformedStoredFormKeepsWhatCameBeforeAndReportsFalse) {
    struct Case {
        const char* what;
        std::string form;
        Ranges kept;
    };
    // One valid pair, 10-20. Rows put it in front of the bad data to show that gaps read before
    // the failure stay in the list, so after a false result the list may be partly filled.
    const std::string good = bytes({10, 0, 0, 0, 20, 0, 0, 0});
    const std::vector<Case> cases = {
        {"no count", "", {}},
        {"half a count", bytes({1}), {}},
        {"count larger than the pairs", bytes({3, 0}) + good + good.substr(0, 5), {{10, 20}}},
        {"count of 65535 on two pairs", bytes({0xFF, 0xFF}) + good + good, {{10, 20}, {10, 20}}},
        {"start of 2^31",
         bytes({2, 0}) + good + bytes({0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}),
         {{10, 20}}},
        {"end of 2^31", bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}), {}},
        {"reversed range", bytes({2, 0}) + good + bytes({20, 0, 0, 0, 10, 0, 0, 0}), {{10, 20}}},
        {"empty range", bytes({1, 0, 7, 0, 0, 0, 7, 0, 0, 0}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapList g;
        // This gap is in none of the expected results: the old contents are gone even when the
        // read fails on the count itself.
        g.append(new Gap(1, 2));
        EXPECT_FALSE(readStored(g, c.form));
        EXPECT_EQ(rangesOf(g), c.kept);
    }
}

// A count cut to 16 bits would store a list of 65,536 gaps as an empty one,
// which reads back as a finished download.
TEST(GapList, ListTooLongForTheStoredFormIsRefusedWithNothingWritten) {
    GapList g;
    // Fills the list to the limit exactly. The count is then 0xFFFF, the largest that 16 bits
    // hold, and the form takes 2 + 8 x 65,535 = 524,282 bytes.
    for (int i = 0; i < GapList::maxStoredGaps; i++)
        g.append(new Gap(2 * i, 2 * i + 1));
    bool ok = false;
    std::string form = storedForm(g, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(form.size(), 2u + 8u * GapList::maxStoredGaps);
    EXPECT_EQ(hex(form.substr(0, 2)), "ff ff");

    // One gap more, far above the last one, which ends at 131,069. The refusal has to come before
    // the count is written, since not even two bytes may reach the stream.
    g.append(new Gap(1 << 20, (1 << 20) + 1));
    form = storedForm(g, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(form.empty());
}

// A stream that takes fewer bytes than it is given is a failed save.
TEST(GapList, ShortWriteIsAFailure) {
    GapList g;
    appendAll(g, {{0, 10}});
    // One gap needs 10 bytes. Five hold the count and three bytes of the start, so the write runs
    // out in the middle of a gap.
    char buffer[5];
    zq_ram_file_class fixed(buffer, sizeof buffer, 0);
    EXPECT_FALSE(g.toBytes(&fixed));
}

// The largest offset a kept file has is 2^31 - 1: every comparison is signed
// and nothing wraps at the top of the range.
TEST(GapList, OffsetsAtTheTopOfTheSignedRange) {
    const int32_t top = INT32_MAX;
    GapList g;
    g.append(new Gap(0, top));
    // The fill ends exactly at the gap's end, the largest signed value, so it trims the tail and
    // must not leave an empty piece behind.
    g.fill(top - 10, top);
    g.fill(0, 1);
    EXPECT_EQ(rangesOf(g), (Ranges{{1, top - 10}}));
    // The new gap starts where the old one ends, so the two merge and the end is back at the top
    // of the range.
    g.addGap(top - 10, top);
    EXPECT_EQ(rangesOf(g), (Ranges{{1, top}}));
    EXPECT_TRUE(g.overlaps(top - 1, top));
    EXPECT_FALSE(g.overlaps(0, 1));
    // Only byte 0 is present, so the inverse is 0-1. Inverting again restores the list, which
    // shows that no byte is lost at either end.
    g.invert(top);
    EXPECT_EQ(rangesOf(g), (Ranges{{0, 1}}));
    g.invert(top);
    EXPECT_EQ(rangesOf(g), (Ranges{{1, top}}));
    GapList back;
    // An end of 2^31 - 1 is the highest the stored form accepts; one more would set the sign bit,
    // and the read would be refused.
    EXPECT_TRUE(readStored(back, storedForm(g)));
    EXPECT_EQ(rangesOf(back), (Ranges{{1, top}}));
}

// Random edits against a byte map of the same file: the list must describe
// exactly the missing bytes, and its gaps must neither overlap nor touch.
TEST(GapList, RandomEditsMatchAByteMap) {
    const int size = 200;
    const unsigned seed = 12345;
    // Seeded once for all runs, so each run continues the sequence of the one before. Repeating a
    // failure in a later run means going through the earlier runs first.
    std::srand(seed);
    for (int run = 0; run < 20; run++) {
        GapList g;
        g.append(new Gap(0, size));
        // Holds true for a missing byte and starts all true, to match the single gap over the
        // whole file.
        std::vector<bool> missing(size, true);
        for (int i = 0; i < 400; i++) {
            int a = std::rand() % size, b = std::rand() % size;
            if (b < a)
                std::swap(a, b);
            // An empty range is skipped, along with the checks below, since nothing has changed.
            // Ends never go above 199 and are exclusive, so byte 199 changes only when the list is
            // inverted.
            if (a == b)
                continue;
            // Fills and adds are equally likely and an inversion comes one time in five, so the
            // list keeps a mix of missing and present bytes.
            const int op = std::rand() % 5;
            if (op < 2) {
                g.fill(a, b);
                for (int k = a; k < b; k++)
                    missing[k] = false;
            } else if (op < 4) {
                g.addGap(a, b);
                for (int k = a; k < b; k++)
                    missing[k] = true;
            } else {
                g.invert(size);
                missing.flip();
            }
            // The map is rebuilt from the list after each edit. Marking byte by byte finds
            // overlaps whatever the list order, and comparing it with the other map finds bytes
            // wrongly missing or wrongly present.
            std::vector<bool> fromList(size, false);
            Ranges r = rangesOf(g);
            for (auto [s, e] : r) {
                ASSERT_LT(s, e);
                for (int k = s; k < e; k++) {
                    ASSERT_FALSE(fromList[k]) << "overlap at " << k;
                    fromList[k] = true;
                }
            }
            // All pairs are compared, because two gaps that touch in the file may be far apart in
            // the list. Touching gaps would describe the right bytes and pass the map comparison,
            // so they need a check of their own.
            for (size_t x = 0; x < r.size(); x++)
                for (size_t y = 0; y < r.size(); y++)
                    ASSERT_FALSE(x != y && r[x].second == r[y].first) << "touching gaps";
            ASSERT_EQ(fromList, missing) << "run " << run << " step " << i;
            // A range of one byte turns overlaps into a plain question of whether that byte is
            // missing, which can be compared with the map directly.
            int k = std::rand() % size;
            ASSERT_EQ(g.overlaps(k, k + 1), missing[k]);
        }
    }
}

}  // namespace
