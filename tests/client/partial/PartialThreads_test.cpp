// The partial file from several threads at once, as the client uses it:
// received ranges written on one thread while uploads read present ranges on
// another and the download pool lists the missing ranges for a save.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/client/partial/PartialTestSupport.h"

namespace {

using namespace partialtest;

TEST_F(PartialTest, WritesUploadReadsAndSavesRunTogether) {
    const std::string data = generated(400000, 100);
    PartialPtr file = created("busy.bin", data);
    std::atomic<uint32_t> written{0};
    std::atomic<bool> done{false};

    std::thread reader([&] {
        std::string buffer(1000, '\0');
        while (!done) {
            const uint32_t upTo = written.load();
            if (upTo < 1000)
                continue;
            const int32_t start = int32_t((upTo / 2) / 1000 * 1000);
            const int answer = file->readForUpload(&buffer[0], start, start + 1000);
            ASSERT_EQ(answer, PartialFile::readDone);
            ASSERT_EQ(buffer, data.substr(size_t(start), 1000));
        }
    });
    std::thread saver([&] {
        while (!done) {
            file->addToPartialList(nullptr);
            clientApp.partialList.deleteAll();
        }
    });
    for (uint32_t start = 0; start < data.size(); start += 4000) {
        EXPECT_EQ(put(file.get(), data, start, start + 4000), start + 4000 < data.size());
        written = start + 4000;
    }
    done = true;
    reader.join();
    saver.join();
    EXPECT_EQ(gaps(file.get()), "");
    EXPECT_EQ(testsupport::readFile(file->getFileMeta()->getPath()), data);
}

}  // namespace
