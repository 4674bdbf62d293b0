// The locks of gap lists and gap counters under several threads: the upload
// side asks a partial file's gaps while the download fills them, and the
// console reads a download's availability while its counters change.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/gaps/Gap.h"
#include "client/gaps/GapCounterList.h"
#include "client/gaps/GapList.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

TEST(GapThreads, ReadersSeeAConsistentGapListWhileItIsFilled) {
    const int32_t size = 100000;
    GapList g;
    g.append(new Gap(0, size));
    std::atomic<bool> done{false};
    std::atomic<int> badSizes{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!done) {
                g.overlaps(500, 600);
                g.isEmpty();
                Gap out(0, 0);
                g.firstOverlap(0, size, &out);
                zq_ram_file_class form(nullptr, 0, 256);
                const int expected = g.byteSize();
                (void)expected;
                if (g.toBytes(&form) && (form.size() - 2) % 8 != 0)
                    badSizes++;
                zq_free(form.get_buffer());
                GapList copy;
                g.copyTo(&copy);
            }
        });
    }
    // The writer fills every other block, then puts half of them back.
    for (int32_t s = 0; s < size; s += 200)
        g.fill(s, s + 100);
    for (int32_t s = 0; s < size; s += 400)
        g.addGap(s, s + 100);
    GapList replacement;
    replacement.append(new Gap(1, 2));
    g.copyFrom(&replacement);
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(badSizes.load(), 0);
    EXPECT_TRUE(g.overlaps(1, 2));
}

TEST(GapThreads, AvailabilityIsReadWhileCountersChange) {
    GapCounterList c;
    c.init(100000);
    std::atomic<bool> done{false};
    std::atomic<int> outOfRange{0};
    std::thread console([&] {
        while (!done) {
            float a = c.availability();
            if (a < 0.0f || a > 1.0f)
                outOfRange++;
        }
    });
    for (int i = 0; i < 2000; i++) {
        const int32_t s = (i * 37) % 99000;
        c.addRange(s, s + 1000, 1);
        c.markRequested(s, s + 100);
        c.markHave(s + 200, s + 300);
        c.unmarkRequested(s, s + 100);
        c.addRange(s, s + 1000, -1);
    }
    done = true;
    console.join();
    EXPECT_EQ(outOfRange.load(), 0);
}

}  // namespace
