// Uploads: blocks of the requested ranges as exact part-data messages,
// repeated and finished ranges, ranges outside the file, part boundaries,
// files that shrank or vanished, and the rate that sizes the blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/upload/UploadTestSupport.h"

namespace {

using uploadtest::ProbePeer;
using uploadtest::ProbePtr;
using uploadtest::ReachScript;

constexpr int opPartData = 0x46;
constexpr int opUploadStopped = 0x57;
constexpr int opNoFile = 0x48;

// The part-data message for [start, end) of the test pattern.
std::string dataMessage(const MD4Hash& hash, uint32_t start, uint32_t end) {
    return std::string(1, char(opPartData)) +
           std::string(reinterpret_cast<const char*>(hash.bytes), 16) + uploadtest::le32(start) +
           uploadtest::le32(end) + uploadtest::pattern(start, end);
}

class UploadTest : public uploadtest::UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        ReachScript::result = 1;
        peer = ProbePtr(new ProbePeer(1));
        uploadPool.requestSlot(peer.get());
    }
    void TearDown() override {
        uploadPool.clear();
        peer.reset();
        UploadFixture::TearDown();
    }

    // The [start, end) pairs of the queued part-data messages, delivering
    // each as it is found, until none is queued.
    std::vector<std::pair<uint32_t, uint32_t>> drain(std::vector<int>* others = nullptr) {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (int guard = 0; guard < 1000; ++guard) {
            const std::vector<int> ops = peer->opcodes();
            if (ops.empty())
                break;
            if (ops[0] == opPartData) {
                const std::string p = peer->payload(0);
                uint32_t start = 0;
                uint32_t end = 0;
                for (int i = 0; i < 4; ++i) {
                    start |= uint32_t(uint8_t(p[17 + i])) << (8 * i);
                    end |= uint32_t(uint8_t(p[21 + i])) << (8 * i);
                }
                blocks.emplace_back(start, end);
            } else if (others != nullptr) {
                others->push_back(ops[0]);
            }
            peer->deliverOne();
        }
        return blocks;
    }

    ProbePtr peer;
};

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(UploadTest, RangeGoesOutInBlocksOfExactBytesThenTheUploadEnds) {
    const MD4Hash hash = share("song.mp3", 30000, 7);
    request(peer.get(), uploadtest::partRequest(hash, 0, 30000));
    ASSERT_EQ(ui.uploadsAdded.size(), 1u);
    EXPECT_STREQ(ui.uploadsAdded[0]->getFileName(), "song.mp3");
    EXPECT_STREQ(ui.uploadsAdded[0]->getUserName().get(), "user1");
    EXPECT_EQ(ui.slotsRemoved.size(), 1u);  // the slot is used up

    // One block in flight at a time.
    EXPECT_EQ(peer->opcodes(), std::vector<int>{opPartData});
    EXPECT_EQ(peer->payload(0), dataMessage(hash, 0, 10240));
    peer->deliverOne();
    EXPECT_EQ(peer->payload(0), dataMessage(hash, 10240, 20480));
    peer->deliverOne();
    EXPECT_EQ(peer->payload(0), dataMessage(hash, 20480, 30000));
    EXPECT_EQ(peer->payload(0).size(), 25u + 9520u);
    peer->deliverOne();

    // Nothing left: upload stopped, and the user waits at the end of the
    // queue (here it is handed a new slot at once, as one is free).
    EXPECT_EQ(peer->opcodes(), std::vector<int>{opUploadStopped});
    EXPECT_EQ(ui.uploadsRemoved.size(), 1u);
    EXPECT_EQ(uploadCount(), 0);
    EXPECT_EQ(slotCount(), 1);
}

TEST_F(UploadTest, RequestRulesForRepeatedAndFinishedRanges) {
    struct Row {
        const char* what;
        std::vector<uint32_t> first;   // s0, e0, s1, e1, s2, e2
        int deliverBefore;             // blocks delivered before the second request
        std::vector<uint32_t> second;  // empty: no second request
        Blocks blocks;                 // every block sent, in order
    };
    const Row rows[] = {
        {"repeat of the range being sent continues where it was",
         {0, 30000, 0, 0, 0, 0},
         0,
         {0, 30000, 0, 0, 0, 0},
         {{0, 10240}, {10240, 20480}, {20480, 30000}}},
        {"the range finished last is dropped and the others keep their order",
         {0, 5000, 5000, 10000, 0, 0},
         0,
         {0, 5000, 5000, 10000, 10000, 12000},
         {{0, 5000}, {5000, 10000}, {10000, 12000}}},
        {"finished range in the middle",
         {20000, 21000, 0, 0, 0, 0},
         0,
         {0, 1000, 20000, 21000, 6000, 7000},
         {{20000, 21000}, {0, 1000}, {6000, 7000}}},
        {"a new range 0 starts from its start",
         {0, 30000, 0, 0, 0, 0},
         0,
         {25000, 26000, 0, 0, 0, 0},
         {{0, 10240}, {25000, 26000}}},
        {"a range with start not below its end is dropped", {100, 100, 0, 0, 0, 0}, 0, {}, {}},
        {"all three ranges empty", {0, 0, 0, 0, 0, 0}, 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uploadPool.clear();
        peer->forget();
        ui.uploadsAdded.clear();
        uploadPool.requestSlot(peer.get());
        const MD4Hash hash = share("f.bin", 30000, 3);
        const auto& a = row.first;
        request(peer.get(), uploadtest::partRequest(hash, a[0], a[1], a[2], a[3], a[4], a[5]));
        Blocks blocks;
        std::vector<int> others;
        if (!row.second.empty()) {
            const auto& b = row.second;
            request(peer.get(), uploadtest::partRequest(hash, b[0], b[1], b[2], b[3], b[4], b[5]));
        }
        blocks = drain(&others);
        EXPECT_EQ(blocks, row.blocks);
        EXPECT_EQ(others, std::vector<int>{opUploadStopped});
        clientApp.sharedFiles.deleteAll();
    }
}

TEST_F(UploadTest, RangesOutsideTheFileAreRefused) {
    struct Row {
        uint32_t s0, e0, s1, e1;
        Blocks blocks;
    };
    const Row rows[] = {
        {0, 30001, 0, 0, {}},                              // one byte past the end
        {29000, 0xFFFFFFFFu, 0, 0, {}},                    // an absurd length
        {0xFFFFFF00u, 0xFFFFFFFFu, 0, 0, {}},              // far beyond the file
        {0x80000000u, 0x80001000u, 0, 0, {}},              // negative as 32-bit signed
        {29000, 30000, 0, 0xFFFFFFFFu, {{29000, 30000}}},  // the bad one alone is dropped
        {29990, 30000, 30000, 30010, {{29990, 30000}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.s0 << ".." << row.e0);
        uploadPool.clear();
        peer->forget();
        uploadPool.requestSlot(peer.get());
        const MD4Hash hash = share("f.bin", 30000, 3);
        request(peer.get(), uploadtest::partRequest(hash, row.s0, row.e0, row.s1, row.e1));
        std::vector<int> others;
        EXPECT_EQ(drain(&others), row.blocks);
        EXPECT_EQ(others, std::vector<int>{opUploadStopped});
        clientApp.sharedFiles.deleteAll();
    }
}

TEST_F(UploadTest, PartBoundariesMakeAnUploadPreemptable) {
    struct Row {
        const char* what;
        uint32_t s0, e0;  // the first request
        int deliver;      // blocks written before the second request
        uint32_t s1, e1;  // the second request (0, 0: none)
        bool preempted;
    };
    const Row rows[] = {
        {"moves into the next part", 9000000, 9500000, 1, 9728000, 9800000, true},
        {"moves within its part", 9000000, 9500000, 1, 9600000, 9700000, false},
        {"nothing sent yet when the request moves", 9000000, 9500000, 0, 9728000, 9800000, false},
        {"last range ends in part 0", 0, 1000, 0, 0, 0, false},
        {"last range ends in part 1", 9728000, 9729000, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uploadPool.clear();
        peer->forget();
        uploadPool.requestSlot(peer.get());
        ProbePeer second(2);
        uploadPool.requestSlot(&second);
        ProbePeer waiting(3);
        uploadPool.requestSlot(&waiting);
        ASSERT_EQ(uploadPool.queueCount(), 1);
        const MD4Hash hash = share("big.bin", 20000000, 4);

        request(peer.get(), uploadtest::partRequest(hash, row.s0, row.e0));
        for (int i = 0; i < row.deliver; ++i)
            peer->deliverOne();
        if (row.e1 != 0)
            request(peer.get(), uploadtest::partRequest(hash, row.s1, row.e1));
        // Another user's upload starts.
        request(&second, uploadtest::partRequest(hash, 0, 100));
        const std::vector<int> ops = peer->opcodes();
        const bool stopped = !ops.empty() && ops.back() == opUploadStopped;
        EXPECT_EQ(stopped, row.preempted);
        uploadPool.clear();
        second.forget();
        clientApp.sharedFiles.deleteAll();
    }
}

TEST_F(UploadTest, FileThatShrankOnDiskEndsTheUpload) {
    const MD4Hash hash = share("gone.bin", 30000, 5);
    request(peer.get(), uploadtest::partRequest(hash, 0, 30000));
    ASSERT_EQ(peer->opcodes(), std::vector<int>{opPartData});
    // The file is cut short after it was shared and opened.
    ASSERT_EQ(::truncate(dir.file("gone.bin").c_str(), 15000), 0);
    peer->deliverOne();
    EXPECT_EQ(peer->opcodes(), std::vector<int>{opUploadStopped});
    EXPECT_EQ(uploadCount(), 0);
}

TEST_F(UploadTest, FileThatVanishedGetsNoSuchFile) {
    const MD4Hash hash = share("gone.bin", 30000, 5);
    ASSERT_EQ(::unlink(dir.file("gone.bin").c_str()), 0);
    ui.clear();
    request(peer.get(), uploadtest::partRequest(hash, 0, 30000));
    EXPECT_EQ(peer->opcodes(), std::vector<int>{opNoFile});
    EXPECT_EQ(ui.text(), "File not found for upload: " + dir.file("gone.bin") + "\n");
    EXPECT_EQ(slotCount(), 1);
    EXPECT_EQ(uploadCount(), 0);
}

TEST(UploadRate, MeanOfEightSamplesSizesTheBlocks) {
    struct Row {
        std::vector<std::pair<int, int>> ticks;  // bytes sent since the last tick, elapsed ms
        float rate;
        int blockSize;
    };
    const Row rows[] = {
        {{}, 0, 10240},
        {{{100000, 2000}}, 0, 10240},  // not above 2000 ms: no sample yet
        {{{250000, 2500}}, 12.5f, 11520},
        {{{250000, 2500},
          {250000, 2500},
          {250000, 2500},
          {250000, 2500},
          {250000, 2500},
          {250000, 2500},
          {250000, 2500},
          {250000, 2500}},
         100.0f,
         20480},
        // The ninth sample replaces the first.
        {{{800000, 2000},
          {0, 1},
          {0, 2500},
          {0, 2500},
          {0, 2500},
          {0, 2500},
          {0, 2500},
          {0, 2500},
          {0, 2500},
          {0, 2500}},
         0,
         10240},
        // However fast the line, a block stays within a receivable frame.
        {{{2000000000, 2001}, {2000000000, 2001}},
         2 * (2000000000.0f / 2001) / 8,
         Upload::maxBlockSize},
    };
    for (const Row& row : rows) {
        Upload upload;
        for (const auto& [bytes, ms] : row.ticks) {
            upload.addBytesSent(bytes);
            upload.tick(ms);
        }
        EXPECT_FLOAT_EQ(upload.getRate(), row.rate);
        EXPECT_EQ(upload.getBlockSize(), row.blockSize);
    }
}

}  // namespace
