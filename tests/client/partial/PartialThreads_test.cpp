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

// Completion and the exit's save may close the same partial file at once:
// the data handle is closed by one of them only.
TEST_F(PartialTest, CompletionAndExitCloseTheDataFileOnce) {
    for (int round = 0; round < 20; round++) {
        // Contents of their own: each finished record is a known file.
        const std::string data = generated(20000, 200 + uint32_t(round));
        PartialPtr file = created(("closing" + std::to_string(round) + ".bin").c_str(), data);
        EXPECT_FALSE(put(file.get(), data, 0, uint32_t(data.size())));
        std::atomic<bool> go{false};
        std::thread exiting([&] {
            while (!go) {
            }
            file->closeFiles();
        });
        go = true;
        EXPECT_TRUE(file->complete());
        exiting.join();
        file->closeFiles();
    }
}

// The shared record is made once, whichever threads get there, and the
// path the completion gives it is read whole by a reader that copies it
// under the shared list's lock, as an upload does.
TEST_F(PartialTest, TheSharedRecordIsMadeOnceAndItsFinalPathIsSetUnderTheSharedListsLock) {
    const std::string data = generated(size_t(partSize) + 100, 102);
    FileMeta record;
    resultRecord(&record, "shared.bin", data);
    PartialPtr file(new PartialFile(nullptr));
    ASSERT_TRUE(file->create(&record));
    recordbytes::Source hashes(partHashAnswer(partHashesOf(data)));
    file->gotPartHashes(&hashes);
    EXPECT_TRUE(put(file.get(), data, uint32_t(partSize), uint32_t(data.size())));

    std::thread makers[3];
    for (std::thread& t : makers)
        t = std::thread([&] { file->makeShared(); });
    for (std::thread& t : makers)
        t.join();
    EXPECT_EQ(clientApp.sharedFiles.count(), 1);
    FileMeta* shared = file->getSharedRecord();
    ASSERT_NE(shared, nullptr);

    std::atomic<bool> done{false};
    std::string lastSeen;
    std::thread upload([&] {
        while (!done) {
            FileList& list = clientApp.sharedFiles;
            list.lock();
            FileMeta* found = nullptr;
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(list.getList(), &cursor))
                if (static_cast<FileMeta*>(value)->hash == record.hash)
                    found = static_cast<FileMeta*>(value);
            if (found != nullptr && found->getPath() != nullptr)
                lastSeen = found->getPath();
            list.unlock();
        }
    });
    EXPECT_FALSE(put(file.get(), data, 0, uint32_t(partSize)));
    EXPECT_TRUE(file->complete());
    done = true;
    upload.join();
    EXPECT_EQ(file->getSharedRecord(), shared);
    EXPECT_EQ(std::string(shared->getPath()), incoming + "/shared.bin");
    EXPECT_TRUE(lastSeen.empty() || lastSeen == incoming + "/shared.bin") << lastSeen;
}

}  // namespace
