// Download progress: the counters and part records built from a file's
// missing ranges, sources' part maps counted in and out, and ranges picked
// rarest part first in blocks of the block-size setting, up to the last byte
// of the largest file the client keeps and whatever bit count a peer sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "client/gaps/DLProgress.h"
#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "client/gaps/GapList.h"
#include "client/settings/Preferences.h"
#include "framework/MD4Hash.h"
#include "framework/containers/BoolArray.h"
#include "tests/client/CaptureUI.h"

namespace {

constexpr int32_t P = MD4Hash::partSize;  // 9,728,000
using Counters = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
using Range = std::pair<int32_t, int32_t>;

Counters countersOf(LL* list) {
    Counters out;
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(list, &cursor)) {
        GapCounter* c = static_cast<GapCounter*>(v);
        out.emplace_back(c->start, c->end, c->count);
    }
    return out;
}

Counters sortedByStart(Counters c) {
    std::sort(c.begin(), c.end());
    return c;
}

// Part starts of the records in picking order.
std::vector<int32_t> recordOrder(DLProgress& p) {
    std::vector<int32_t> out;
    for (auto [s, e, n] : countersOf(p.getPartRecords()))
        out.push_back(s / P);
    return out;
}

BoolArray mapOf(int bits, std::initializer_list<int> set) {
    BoolArray map(bits);
    for (int i : set)
        map.set(i, true);
    return map;
}

void buildAllMissing(DLProgress& p, int32_t size) {
    GapList missing;
    missing.append(new Gap(0, size));
    p.init(&missing, size);
}

// Restores the block size a test changed.
class BlockSize {
public:
    explicit BlockSize(int size) : saved(preferences.pSize) { preferences.pSize = size; }
    ~BlockSize() { preferences.pSize = saved; }

private:
    int saved;
};

Range pick(DLProgress& p, const BoolArray& map) {
    int32_t s = -1, e = -1;
    if (!p.pickRange(&map, &s, &e))
        return {-1, -1};
    return {s, e};
}

TEST(DLProgress, InitMarksWhatIsPresentAndRecordsIncompleteParts) {
    CaptureUI ui;
    const int32_t size = 2 * P + 1000;
    GapList missing;
    missing.append(new Gap(2 * P, size));
    missing.append(new Gap(0, 100));
    DLProgress p;
    p.init(&missing, size);
    EXPECT_EQ(countersOf(p.getList()),
              (Counters{{0, 100, 0}, {100, 2 * P, 2000}, {2 * P, size, 0}}));
    // Part records end a whole part after their start, past the file's end.
    EXPECT_EQ(sortedByStart(countersOf(p.getPartRecords())),
              (Counters{{0, P, 0}, {2 * P, 3 * P, 0}}));
    // The partial file's gaps are only read.
    EXPECT_EQ(missing.byteSize(), 2 + 2 * 8);

    // Built again from scratch, not added to.
    GapList none;
    p.init(&none, size);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, size, 2000}}));
    EXPECT_TRUE(countersOf(p.getPartRecords()).empty());
    EXPECT_EQ(ui.text(), "");
}

TEST(DLProgress, PicksInBlocksOfTheBlockSize) {
    BlockSize block(184320);
    const int32_t size = 3 * P;
    DLProgress p;
    buildAllMissing(p, size);
    const BoolArray onlyPart1 = mapOf(4, {1});
    EXPECT_EQ(pick(p, onlyPart1), Range(P, P + 184320));
    EXPECT_EQ(pick(p, onlyPart1), Range(P + 184320, P + 2 * 184320));
    EXPECT_EQ(countersOf(p.getList()),
              (Counters{{0, P, 0}, {P, P + 2 * 184320, 1000}, {P + 2 * 184320, size, 0}}));

    // A request given back is picked again first.
    p.unmarkRequested(P, P + 184320);
    EXPECT_EQ(pick(p, onlyPart1), Range(P, P + 184320));

    // Another block size applies at once; a free stretch shorter than a block
    // is taken whole.
    BlockSize small(1000);
    p.markHave(P + 2 * 184320 + 10, P + 3 * 184320);
    EXPECT_EQ(pick(p, onlyPart1), Range(P + 2 * 184320, P + 2 * 184320 + 10));
    EXPECT_EQ(pick(p, onlyPart1), Range(P + 3 * 184320, P + 3 * 184320 + 1000));
}

TEST(DLProgress, RarestPartFirst) {
    BlockSize block(184320);
    DLProgress p;
    buildAllMissing(p, 3 * P - 5);
    const BoolArray a = mapOf(3, {0, 1, 2});
    const BoolArray b = mapOf(3, {0, 1});
    const BoolArray c = mapOf(3, {0});
    p.addSource(&a);
    p.addSource(&b);
    p.addSource(&c);
    EXPECT_EQ(recordOrder(p), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, P, 3}, {P, 2 * P, 2}, {2 * P, 3 * P - 5, 1}}));
    EXPECT_EQ(pick(p, a), Range(2 * P, 2 * P + 184320));
    EXPECT_EQ(pick(p, b), Range(P, P + 184320));
    EXPECT_EQ(pick(p, c), Range(0, 184320));

    // When the rarest part is gone the order follows the new counts.
    p.removeSource(&a);
    p.removeSource(&a);  // counted out twice: a record's count may go below 0
    EXPECT_EQ(recordOrder(p), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(countersOf(p.getPartRecords()),
              (Counters{{2 * P, 3 * P, -1}, {P, 2 * P, 0}, {0, P, 1}}));
    // The range counts stop at 0 (and a requested range stays requested).
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, 184320, 1001},
                                                 {184320, P, 1},
                                                 {P, P + 184320, 1000},
                                                 {P + 184320, 2 * P, 0},
                                                 {2 * P, 2 * P + 184320, 1000},
                                                 {2 * P + 184320, 3 * P - 5, 0}}));
}

// The records are sorted by insertion: records of equal count come out in the
// reverse of their order before, so a part that gains a source goes last and
// the others turn round.
TEST(DLProgress, EqualCountsReverseOnEverySort) {
    DLProgress p;
    buildAllMissing(p, 5 * P);
    std::vector<int32_t> before = recordOrder(p);
    ASSERT_EQ(before.size(), 5u);  // the sixth, empty part has no gap
    const int k = before[1];
    const BoolArray onlyK = mapOf(6, {k});
    p.addSource(&onlyK);
    std::vector<int32_t> expected;
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        if (*it != k)
            expected.push_back(*it);
    expected.push_back(k);
    EXPECT_EQ(recordOrder(p), expected);

    // A map with no bit of a recorded part changes nothing, so no sort runs.
    before = recordOrder(p);
    const BoolArray none = mapOf(6, {});
    p.addSource(&none);
    p.addSource(nullptr);
    p.removeSource(nullptr);
    EXPECT_EQ(recordOrder(p), before);
}

TEST(DLProgress, NothingToPick) {
    BlockSize block(184320);
    const int32_t size = 2 * P + 1000;
    GapList missing;
    missing.append(new Gap(0, 100));
    missing.append(new Gap(2 * P, size));
    DLProgress p;
    p.init(&missing, size);
    const Counters start = countersOf(p.getList());

    EXPECT_EQ(pick(p, mapOf(3, {1})), Range(-1, -1));  // offers only a complete part
    EXPECT_EQ(pick(p, mapOf(0, {})), Range(-1, -1));   // offers nothing
    int32_t s = 7, e = 7;
    EXPECT_FALSE(p.pickRange(nullptr, &s, &e));
    EXPECT_EQ(s, 7);

    // Every free byte of the offered parts requested: nothing more to pick.
    const BoolArray all = mapOf(3, {0, 1, 2});
    // The two incomplete parts have no source yet, so either may come first.
    std::vector<Range> picked = {pick(p, all), pick(p, all)};
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<Range>{{0, 100}, {2 * P, size}}));
    const Counters taken = countersOf(p.getList());
    EXPECT_EQ(pick(p, all), Range(-1, -1));
    EXPECT_EQ(countersOf(p.getList()), taken);  // a failed pick marks nothing
    EXPECT_NE(taken, start);
}

// Part starts are computed in 64 bits: bit 442 of a 65,535-bit map would land
// at 442 x 9,728,000 mod 2^32 = 4,808,704, inside part 0, in 32-bit arithmetic.
TEST(DLProgress, PeerMapWithBitsFarBeyondTheFileChangesNothing) {
    const int32_t size = 20000000;
    DLProgress p;
    buildAllMissing(p, size);
    const Counters records = sortedByStart(countersOf(p.getPartRecords()));
    BoolArray far(BoolArray::maxStoredBits);
    far.set(442, true);
    far.set(BoolArray::maxStoredBits - 1, true);
    p.addSource(&far);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, size, 0}}));
    EXPECT_EQ(sortedByStart(countersOf(p.getPartRecords())), records);

    BoolArray every(BoolArray::maxStoredBits);
    every.setAll(true);
    p.addSource(&every);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, size, 1}}));
    EXPECT_EQ(sortedByStart(countersOf(p.getPartRecords())),
              (Counters{{0, P, 1}, {P, 2 * P, 1}, {2 * P, 3 * P, 1}}));
    p.removeSource(&every);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, size, 0}}));
}

// The largest file the client keeps is 2^31 - 1 bytes: its last part starts at
// 2,140,160,000 and would end past 2^31 - 1. Its record must still be picked,
// up to the file's last byte.
TEST(DLProgress, LastPartOfTheLargestFile) {
    BlockSize block(184320);
    const int32_t size = INT32_MAX;
    const int32_t last = 220 * P;
    DLProgress p;
    buildAllMissing(p, size);
    EXPECT_EQ(p.getPartRecords()->count(), 221);
    const BoolArray onlyLast = mapOf(221, {220});
    p.addSource(&onlyLast);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, last, 0}, {last, size, 1}}));
    EXPECT_EQ(recordOrder(p).back(), 220);
    EXPECT_EQ(pick(p, onlyLast), Range(last, last + 184320));
    p.markHave(last + 184320, size - 100);
    EXPECT_EQ(pick(p, onlyLast), Range(size - 100, size));
    EXPECT_EQ(pick(p, onlyLast), Range(-1, -1));
}

// A size that is a whole number of parts has one more, empty part. A source's
// bit for it counts an empty range at the file's end, which the join takes in.
TEST(DLProgress, ExtraEmptyPartOfAWholeNumberOfParts) {
    const int32_t size = 2 * P;
    DLProgress p;
    buildAllMissing(p, size);
    EXPECT_EQ(sortedByStart(countersOf(p.getPartRecords())), (Counters{{0, P, 0}, {P, 2 * P, 0}}));
    const BoolArray all = mapOf(3, {0, 1, 2});
    p.addSource(&all);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, size, 1}}));
    p.removeSource(&all);
    EXPECT_EQ(countersOf(p.getList()), (Counters{{0, size, 0}}));
}

TEST(DLProgress, AvailabilityFollowsTheSources) {
    const int32_t size = 2 * P;
    DLProgress p;
    buildAllMissing(p, size);
    EXPECT_EQ(p.availability(), 0.0f);
    const BoolArray part0 = mapOf(3, {0});
    p.addSource(&part0);
    EXPECT_FLOAT_EQ(p.availability(), 0.5f);
    const BoolArray part1 = mapOf(3, {1});
    p.addSource(&part1);
    EXPECT_FLOAT_EQ(p.availability(), 1.0f);
    p.removeSource(&part0);
    p.removeSource(&part1);
    EXPECT_EQ(p.availability(), 0.0f);
}

}  // namespace

namespace {

// A part that was whole when the progress was built (a resumed file) and
// then fails its check: once its have-mark is gone the sources that offer it
// count over it again and it gets a record, so it can be picked; a part that
// already has a record keeps it, and its sources are counted in once.
TEST(DLProgress, APartMissingAgainIsCountedAndCanBePickedAgain) {
    DLProgress p;
    GapList missing;
    missing.addGap(P, 2 * P + 100);  // part 0 present, parts 1 and 2 missing
    p.init(&missing, 2 * P + 100);
    std::vector<int32_t> order = recordOrder(p);
    std::sort(order.begin(), order.end());
    ASSERT_EQ(order, (std::vector<int32_t>{1, 2}));
    const BoolArray both = mapOf(3, {0, 1});
    const BoolArray notZero = mapOf(3, {1, 2});
    p.addSource(&both);
    p.addSource(&notZero);

    p.unmarkHave(0, P);
    p.partMissingAgain(0, {&both, &notZero, nullptr});
    EXPECT_EQ(sortedByStart(countersOf(p.getList())),
              (Counters{{0, P, 1}, {P, 2 * P, 2}, {2 * P, 2 * P + 100, 1}}));
    // Part 0 (one source) is now the rarest with part 2.
    Counters records = countersOf(p.getPartRecords());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(sortedByStart(records), (Counters{{0, P, 1}, {P, 2 * P, 2}, {2 * P, 3 * P, 1}}));
    const BoolArray onlyZero = mapOf(3, {0});
    int32_t s = -1, e = -1;
    const int savedPSize = preferences.pSize.load();
    preferences.pSize = 184320;
    ASSERT_TRUE(p.pickRange(&onlyZero, &s, &e));
    preferences.pSize = savedPSize;
    EXPECT_EQ(Range(s, e), Range(0, 184320));

    // Part 1 has its record: the count is the sources', not doubled.
    p.markHave(P, 2 * P);
    p.unmarkHave(P, 2 * P);
    p.partMissingAgain(1, {&both, &notZero});
    records = sortedByStart(countersOf(p.getPartRecords()));
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(std::get<2>(records[1]), 2);
    // A part beyond the file changes nothing.
    p.partMissingAgain(7, {&both});
    EXPECT_EQ(countersOf(p.getPartRecords()).size(), 3u);
}

}  // namespace
