// Gap counters: the counted picture of a file, split and joined on every
// change, with the three bands of a count (sources, requested, present) kept
// apart at their edges, the cut at the file size, the text form and the
// availability figure.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "client/gaps/GapCounterList.h"
#include "client/gaps/GapList.h"
#include "tests/client/CaptureUI.h"

namespace {

using Counters = std::vector<std::tuple<int32_t, int32_t, int32_t>>;

// Walks the list from a null cursor until the walk gives null and copies out each start, end and
// count. The result is a snapshot in list order, so later changes to the list don't alter it, and
// a comparison also checks that the counters are in order.
Counters countersOf(GapCounterList& list) {
    Counters out;
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(list.getList(), &cursor)) {
        GapCounter* c = static_cast<GapCounter*>(v);
        out.emplace_back(c->start, c->end, c->count);
    }
    return out;
}

// The reference run of the client's built-in self-test: each group of
// changes and the list it must leave.
TEST(GapCounterList, ReferenceRunStepByStep) {
    // Captures what the client code reports from here on. It stands before the list so that the
    // check at the end covers the whole run.
    CaptureUI ui;
    GapCounterList l;
    l.init(2000);
    EXPECT_EQ(countersOf(l), (Counters{{0, 2000, 0}}));
    EXPECT_EQ(l.getSize(), 2000);

    // The second range overlaps the first: bytes 500 to 1000 are counted twice and get 2, and the
    // counter splits at 500.
    l.addRange(0, 1000, 1);
    l.addRange(500, 1000, 1);
    EXPECT_EQ(countersOf(l), (Counters{{0, 500, 1}, {500, 1000, 2}, {1000, 2000, 0}}));

    // A request adds 1000 on top of the sources, so 1 becomes 1001 and the source count can still
    // be read from it.
    l.markRequested(0, 20);
    l.markRequested(30, 40);
    EXPECT_EQ(countersOf(l), (Counters{{0, 20, 1001},
                                       {20, 30, 1},
                                       {30, 40, 1001},
                                       {40, 500, 1},
                                       {500, 1000, 2},
                                       {1000, 2000, 0}}));

    // 1001 - 1000 gives 1, the count on both sides, so 20-30, 30-40 and 40-500 join into 20-500.
    l.unmarkRequested(30, 40);
    // An empty range at 0 changes nothing: 0-20 must stay requested.
    l.unmarkRequested(0, 0);
    EXPECT_EQ(countersOf(l),
              (Counters{{0, 20, 1001}, {20, 500, 1}, {500, 1000, 2}, {1000, 2000, 0}}));

    // One more source for each gap. Bytes 400 to 500 lie in both gaps and go from 1 to 3, bytes
    // 500 to 600 from 2 to 4. The requested 0-20 gains a source inside its own band, 1001 to 1002.
    l.incrementGap(Gap(400, 600));
    l.incrementGap(Gap(0, 1000));
    EXPECT_EQ(countersOf(l), (Counters{{0, 20, 1002},
                                       {20, 400, 2},
                                       {400, 500, 3},
                                       {500, 600, 4},
                                       {600, 1000, 3},
                                       {1000, 2000, 0}}));

    l.markHave(30, 40);
    l.markHave(300, 450);
    l.markHave(900, 1000);
    // Overlaps the present 30-40: bytes 35 to 40 stay at 2000, bytes 40 to 50 become 2000, and the
    // two ranges join into 30-50.
    l.markHave(35, 50);
    const Counters r4 = {{0, 20, 1002},     {20, 30, 2},    {30, 50, 2000}, {50, 300, 2},
                         {300, 450, 2000},  {450, 500, 3},  {500, 600, 4},  {600, 900, 3},
                         {900, 1000, 2000}, {1000, 2000, 0}};
    EXPECT_EQ(countersOf(l), r4);

    // Taking the have-mark from a range that was never present sets it to 0.
    l.unmarkHave(900, 1000);
    l.unmarkHave(600, 700);
    // The source count is not restored when a have-mark goes. Bytes 900 to 1000 had 3 sources
    // before they were marked present and come back as 0, so whoever takes the mark away has to
    // count the sources in again. At 0 they join the free range behind them.
    EXPECT_EQ(countersOf(l), (Counters{{0, 20, 1002},
                                       {20, 30, 2},
                                       {30, 50, 2000},
                                       {50, 300, 2},
                                       {300, 450, 2000},
                                       {450, 500, 3},
                                       {500, 600, 4},
                                       {600, 700, 0},
                                       {700, 900, 3},
                                       {900, 2000, 0}}));

    // Counts never go below 0 and a present range ignores a lost source.
    l.decrementGap(Gap(500, 600));
    l.decrementGap(Gap(900, 1000));
    l.decrementGap(Gap(0, 50));
    // Bytes 500 to 600 drop from 4 to 3 and join 450-500, which already had 3. The decrement over
    // 0-50 crosses three counters and treats each by its own band: 1002 to 1001, 2 to 1, and 2000
    // unchanged.
    EXPECT_EQ(countersOf(l), (Counters{{0, 20, 1001},
                                       {20, 30, 1},
                                       {30, 50, 2000},
                                       {50, 300, 2},
                                       {300, 450, 2000},
                                       {450, 600, 3},
                                       {600, 700, 0},
                                       {700, 900, 3},
                                       {900, 2000, 0}}));

    // The ranges come out of order and partly overlap. The last one, 50-90, closes the hole before
    // 80-100, so together they cover 0 to 600 without a break and must end as one counter.
    for (auto [s, e] : std::vector<std::pair<int, int>>{
             {0, 10}, {10, 50}, {80, 100}, {500, 600}, {100, 500}, {50, 90}})
        l.markHave(s, e);
    const Counters r7 = {{0, 600, 2000}, {600, 700, 0}, {700, 900, 3}, {900, 2000, 0}};
    EXPECT_EQ(countersOf(l), r7);

    // This list gets no init, so what it holds comes from the copy alone. The source is compared
    // again because copying must not change it.
    GapCounterList m;
    l.copyTo(&m);
    EXPECT_EQ(countersOf(m), r7);
    EXPECT_EQ(countersOf(l), r7);

    // Covers present, free and offered ranges in one call. All of them land on 0, the 3 sources of
    // 700-900 included, so a single counter is left.
    l.unmarkHave(0, 2000);
    EXPECT_EQ(countersOf(l), (Counters{{0, 2000, 0}}));
    // Clearing drops the counters but keeps the file size.
    l.clear();
    EXPECT_TRUE(countersOf(l).empty());
    EXPECT_EQ(l.getSize(), 2000);
    EXPECT_EQ(ui.text(), "");  // no counter was ever malformed
}

// One change applied to one count: the three bands stay apart at their edges.
TEST(GapCounter, CountBandsAtTheirEdges) {
    // The size of the delta says what happens: 1 is a source gained or lost, 1000 a request made
    // or withdrawn, 2000 a have-mark set or taken away.
    struct Case {
        int32_t count, delta, expected;
        const char* why;
    };
    // Valid counts are 0 to 998 (sources), 1000 to 1998 (requested, plus the sources) and 2000
    // (present). A plain sum would cross the edges: 998 + 1 + 1 would read as requested with no
    // source, and 1998 + 1 + 1 as present.
    const std::vector<Case> cases = {
        {0, 1, 1, "first source"},
        {0, -1, 0, "no count below 0"},
        {997, 1, 998, "998 sources"},
        {998, 1, 998, "the 999th source does not make the range read as requested"},
        {998, -1, 997, "and a loss counts down from there"},
        {998, 1000, 1998, "requested with 998 sources"},
        {5, 1000, 1005, "requested keeps the sources"},
        {1000, 1000, 1000, "requested only once"},
        {1005, 1000, 1005, "requested only once"},
        {1005, -1000, 5, "no longer requested"},
        {5, -1000, 0, "unrequesting a free range"},
        {1000, -1, 1000, "999 never stays"},
        {1001, -1, 1000, "last source of a requested range"},
        {1997, 1, 1998, "requested with 998 sources"},
        {1998, 1, 1998, "a requested range never turns present by gaining sources"},
        {2000, 1, 2000, "present ignores sources"},
        {2000, -1, 2000, "present ignores sources"},
        {2000, 1000, 2000, "present ignores requests"},
        {2000, -1000, 2000, "present ignores requests"},
        {2000, 2000, 2000, "present twice"},
        {2000, -2000, 0, "no longer present"},
        {7, -2000, 0, "have-mark taken from a range never present"},
        {1003, -2000, 0, "have-mark taken from a requested range"},
        {1003, 2000, 2000, "written"},
        {0, 2000, 2000, "written"},
    };
    CaptureUI ui;
    for (const Case& c : cases) {
        // All cases share the same check, so the trace is what tells which one failed.
        SCOPED_TRACE(testing::Message() << c.count << " + " << c.delta << ": " << c.why);
        GapCounter counter(0, 10, c.count);
        counter.add(c.delta);
        EXPECT_EQ(counter.count, c.expected);
    }
}

// The constructor reports a start beyond the end or a negative count, but stores the values as
// given instead of correcting them.
TEST(GapCounter, MalformedCounterIsReportedAndKept) {
    CaptureUI ui;
    GapCounter reversed(10, 5, 0);
    EXPECT_EQ(ui.text(), "Bad GapCounter");
    EXPECT_EQ(reversed, GapCounter(10, 5, 0));
    // The comparison above built a second reversed counter, which reports as well. Without
    // clearing, the next exact text check would see the older reports too.
    ui.clear();
    GapCounter negative(0, 5, -1);
    EXPECT_EQ(negative.count, -1);
    EXPECT_EQ(ui.text(), "Bad GapCounter");
    ui.clear();
    // Start equal to end is well formed. The empty counter at the file's end depends on this.
    GapCounter empty(5, 5, 0);
    EXPECT_EQ(ui.text(), "");
    EXPECT_FALSE(GapCounter(0, 5, 1) == GapCounter(0, 5, 2));
}

// A range counted by 998 sources that meets the 999th through the list.
TEST(GapCounterList, SourceCountSaturatesInsteadOfTurningRequested) {
    GapCounterList l;
    l.init(100);
    // The count reaches 998 after 998 rounds and the last two rounds change nothing.
    for (int i = 0; i < 1000; i++)
        l.addRange(0, 50, 1);
    EXPECT_EQ(countersOf(l), (Counters{{0, 50, 998}, {50, 100, 0}}));
    l.markRequested(0, 10);
    for (int i = 0; i < 5; i++)
        l.addRange(0, 10, 1);
    // 998 + 1000 is 1998, the top of the requested band, so the five further sources are not
    // counted. Withdrawing the request then gives 998 again, and the range joins its neighbour.
    EXPECT_EQ(countersOf(l), (Counters{{0, 10, 1998}, {10, 50, 998}, {50, 100, 0}}));
    l.unmarkRequested(0, 10);
    EXPECT_EQ(countersOf(l), (Counters{{0, 50, 998}, {50, 100, 0}}));
}

TEST(GapCounterList, RangesCutOrIgnored) {
    struct Case {
        const char* what;
        int32_t start, end, delta;
        Counters expected;
    };
    // The end is cut to the size first: 50-500 becomes 50-100, while 150-200 is left with its
    // start beyond its end and is ignored. A loss on the empty range at 100 gives 0, the count of
    // the range before it, so no separate counter remains.
    const std::vector<Case> cases = {
        {"start beyond end", 60, 40, 1, {{0, 100, 0}}},
        {"end of 0", 0, 0, 1, {{0, 100, 0}}},
        {"end beyond the size is cut", 50, 500, 1, {{0, 50, 0}, {50, 100, 1}}},
        {"start beyond the size", 150, 200, 1, {{0, 100, 0}}},
        {"whole file", 0, INT32_MAX, 2000, {{0, 100, 2000}}},
        {"a loss on nothing", 10, 20, -1, {{0, 100, 0}}},
        {"middle split", 10, 20, 1, {{0, 10, 0}, {10, 20, 1}, {20, 100, 0}}},
        // An empty range at the file's end appends an empty counter, as a
        // source's bit for the extra empty part of the file does.
        {"empty range at the size", 100, 100, 1, {{0, 100, 0}, {100, 100, 1}}},
        {"empty range at the size, a loss", 100, 100, -1, {{0, 100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapCounterList l;
        l.init(100);
        l.addRange(c.start, c.end, c.delta);
        EXPECT_EQ(countersOf(l), c.expected);
    }
    // Before init the size is 0 and every change is cut to nothing.
    GapCounterList blank;
    blank.unmarkHave(0, 1000);
    blank.addRange(0, 1000, 1);
    EXPECT_TRUE(countersOf(blank).empty());
}

TEST(GapCounterList, SplitsAcrossSeveralCountersAndJoinsBack) {
    GapCounterList l;
    l.init(1000);
    l.addRange(100, 200, 1);
    l.addRange(300, 400, 1);
    // Starts and ends in the middle of existing counters, so 100-200 and 300-400 are both split,
    // and the free stretch between them rises from 0 to 1.
    l.addRange(150, 350, 1);
    EXPECT_EQ(countersOf(l), (Counters{{0, 100, 0},
                                       {100, 150, 1},
                                       {150, 200, 2},
                                       {200, 300, 1},
                                       {300, 350, 2},
                                       {350, 400, 1},
                                       {400, 1000, 0}}));
    l.addRange(150, 350, -1);
    EXPECT_EQ(countersOf(l),
              (Counters{{0, 100, 0}, {100, 200, 1}, {200, 300, 0}, {300, 400, 1}, {400, 1000, 0}}));
    // Fills the hole between two ranges of count 1, so the join has to work on both sides at once.
    l.addRange(200, 300, 1);
    EXPECT_EQ(countersOf(l), (Counters{{0, 100, 0}, {100, 400, 1}, {400, 1000, 0}}));
    // The free ends stay at 0 while the middle drops from 1 to 0, which leaves one counter for the
    // whole file.
    l.addRange(0, 1000, -1);
    EXPECT_EQ(countersOf(l), (Counters{{0, 1000, 0}}));
}

TEST(GapCounterList, OffsetsAtTheTopOfTheSignedRange) {
    const int32_t top = INT32_MAX;
    GapCounterList l;
    l.init(top);
    l.markHave(top - 10, top);
    // Only the first 10 of these 20 bytes gain the source, because the last 10 are already
    // present.
    l.addRange(top - 20, top, 1);
    EXPECT_EQ(countersOf(l),
              (Counters{{0, top - 20, 0}, {top - 20, top - 10, 1}, {top - 10, top, 2000}}));
    // 20 bytes of 2^31 - 1 offered or present: a small share, computed without overflow.
    EXPECT_GT(l.availability(), 0.0f);
    // 20 / 2,147,483,647 is about 0.000000009: above 0, but far below this limit.
    EXPECT_LT(l.availability(), 1e-6f);
    l.markHave(0, top);
    EXPECT_EQ(countersOf(l), (Counters{{0, top, 2000}}));
    EXPECT_FLOAT_EQ(l.availability(), 1.0f);
}

TEST(GapCounterList, PrintsItsTextForm) {
    CaptureUI ui;
    GapCounterList l;
    l.init(2000);
    l.addRange(0, 500, 1);
    l.print();
    // Counters are numbered from 1 in list order, under a heading line, and each line ends with a
    // line break.
    EXPECT_EQ(ui.text(), "#   (start- end)   count\n(1) (0-500) 1\n(2) (500-2000) 0\n");
}

TEST(GapCounterList, Availability) {
    GapCounterList l;
    EXPECT_EQ(l.availability(), 0.0f);  // nothing to divide by before init
    l.init(1000);
    EXPECT_EQ(l.availability(), 0.0f);  // no source, nothing written
    l.addRange(0, 250, 1);
    EXPECT_FLOAT_EQ(l.availability(), 0.25f);
    // These bytes have no source, but a requested range has a count of 1000 and so is part of the
    // share: 500 of 1000 bytes.
    l.markRequested(250, 500);
    EXPECT_FLOAT_EQ(l.availability(), 0.5f);
    l.markHave(500, 1000);
    EXPECT_FLOAT_EQ(l.availability(), 1.0f);  // every range offered, requested or present
    l.unmarkHave(500, 1000);
    EXPECT_FLOAT_EQ(l.availability(), 0.5f);
}

// The self-test's random run: the counters and a gap list describing the same
// file must agree on what is present, whatever the sequence of changes.
TEST(GapCounterList, AgreesWithAGapListOverRandomChanges) {
    CaptureUI ui;
    const int size = 100;
    for (unsigned seed = 1; seed <= 10; seed++) {
        // Fixed seeds make a failing run repeatable with the same C library. The messages below
        // name the seed for that purpose.
        std::srand(seed);
        GapCounterList c;
        c.init(size);
        // The gap list holds what is missing, so one gap over the whole file matches the counters'
        // starting state, where nothing is present.
        GapList g;
        g.append(new Gap(0, size));
        for (int it = 0; it < 3000; it++) {
            const int op = std::rand() % 7;
            // Both offsets are 0 to 99, so no range reaches the file's end at 100 and the last
            // byte stays free throughout.
            int a = std::rand() % size, b = std::rand() % size;
            if (b < a)
                std::swap(a, b);
            if (a == b)
                continue;
            // Sources and requests don't change what is missing, so only the have-mark cases 5 and
            // 6 touch both lists.
            switch (op) {
                case 0:
                case 1:
                    c.addRange(a, b, 1);
                    break;
                case 2:
                    c.markRequested(a, b);
                    break;
                case 3:
                    c.addRange(a, b, -1);
                    break;
                case 4:
                    c.unmarkRequested(a, b);
                    break;
                case 5:
                    c.markHave(a, b);
                    g.fill(a, b);
                    break;
                case 6:
                    // If the bytes were not present, their count falls to 0 and the gap list still
                    // has them missing, so both sides agree here too.
                    c.unmarkHave(a, b);
                    g.addGap(a, b);
                    break;
            }
            GapList present;
            g.copyTo(&present);
            present.invert(2000);
            int32_t expectStart = 0;
            Counters all = countersOf(c);
            for (auto [s, e, n] : all) {
                // Each counter must start where the one before ended, the first at 0 and the last
                // ending at the size. This proves there are no holes or overlaps.
                ASSERT_EQ(s, expectStart) << "seed " << seed << " iteration " << it;
                ASSERT_LT(s, e);
                ASSERT_TRUE((n >= 0 && n <= 998) || (n >= 1000 && n <= 1998) || n == 2000) << n;
                expectStart = e;
                if (n == 2000) {
                    // One call settles the whole range, since no byte of it may be missing. The
                    // other branch has to go byte by byte, because an overlap is already true when
                    // a single byte is shared.
                    ASSERT_FALSE(g.overlaps(s, e)) << "seed " << seed << " iteration " << it;
                    ASSERT_TRUE(present.overlaps(s, e));
                } else {
                    // Whatever is not marked present is missing in the gap list.
                    for (int k = s; k < e; k++)
                        ASSERT_TRUE(g.overlaps(k, k + 1)) << "seed " << seed << " byte " << k;
                }
            }
            ASSERT_EQ(expectStart, size);
            // Two neighbours with the same count would mean that a change split a counter and did
            // not join it again.
            for (size_t i = 1; i < all.size(); i++)
                ASSERT_NE(std::get<2>(all[i - 1]), std::get<2>(all[i])) << "unjoined neighbours";
        }
    }
    // Checked after all seeds: counters built along the way, not only those left in the list,
    // would have reported a reversed range or a negative count.
    EXPECT_EQ(ui.text(), "");
}

}  // namespace
