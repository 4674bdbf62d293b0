// Uploads from a file still being downloaded: only ranges that are there are
// read, a cancelled download stops the upload, and one that completes while a
// client fetches from it goes on from the finished file in incoming, also
// under a numbered name.
#include <gtest/gtest.h>

#include <string>

#include "client/download/Download.h"
#include "client/partial/PartUpload.h"
#include "tests/client/partial/PartialTestSupport.h"

namespace {

using namespace partialtest;
using testsupport::writeFile;

class PartUploadTest : public PartialTest {
protected:
    void SetUp() override {
        PartialTest::SetUp();
        data = generated(4000, 80);
        FileMeta record;
        resultRecord(&record, "shared.bin", data);
        download = new Download();
        download->addRef();
        ASSERT_TRUE(download->startNew(&record));
        file = download->getPartialFile();
        ASSERT_NE(file, nullptr);
        upload = new PartUpload(download, nullptr);
        upload->addRef();
        upload->setFileSize(int(data.size()));
    }
    void TearDown() override {
        upload->release();
        download->release();
        PartialTest::TearDown();
    }

    // Asks for [start, end) and reads it as one block.
    bool readRange(uint32_t start, uint32_t end, std::string* out) {
        const uint32_t starts[Upload::rangeCount] = {start, 0, 0};
        const uint32_t ends[Upload::rangeCount] = {end, 0, 0};
        upload->setRequest(starts, ends);
        out->assign(end - start, '\0');
        return upload->readBlock(reinterpret_cast<uint8_t*>(&(*out)[0]), int(end - start));
    }

    std::string data;
    Download* download = nullptr;
    PartialFile* file = nullptr;
    PartUpload* upload = nullptr;
};

TEST_F(PartUploadTest, ReadsOnlyRangesThatArePresent) {
    EXPECT_STREQ(upload->getFileName(), "shared.bin");
    std::string got;
    EXPECT_FALSE(readRange(0, 100, &got));
    EXPECT_TRUE(put(file, data, 0, 2000));
    EXPECT_TRUE(readRange(100, 600, &got));
    EXPECT_EQ(got, data.substr(100, 500));
    EXPECT_FALSE(readRange(1900, 2100, &got));
    EXPECT_FALSE(upload->isFinished());
}

TEST_F(PartUploadTest, CancelledDownloadStopsTheUpload) {
    EXPECT_TRUE(put(file, data, 0, 2000));
    file->cancel();
    std::string got;
    EXPECT_FALSE(readRange(0, 100, &got));
}

TEST_F(PartUploadTest, CompletedDownloadIsReadFromTheFinishedFile) {
    // Another file of that name is in incoming already: this one is 2_.
    writeFile(incoming + "/shared.bin", "other");
    EXPECT_TRUE(put(file, data, 0, 1000));
    std::string got;
    EXPECT_TRUE(readRange(0, 500, &got));
    EXPECT_FALSE(put(file, data, 1000, 4000));
    EXPECT_TRUE(file->complete());
    EXPECT_EQ(file->getState(), PartialFile::stateClosed);
    EXPECT_TRUE(readRange(3000, 3500, &got));
    EXPECT_EQ(got, data.substr(3000, 500));
    EXPECT_TRUE(upload->isFinished());
    EXPECT_EQ(testsupport::readFile(incoming + "/2_shared.bin"), data);
}

TEST_F(PartUploadTest, ClosedWithoutCompletingStopsTheUpload) {
    EXPECT_TRUE(put(file, data, 0, 1000));
    std::string got;
    EXPECT_TRUE(readRange(0, 500, &got));
    // The client stops: the files close with the upload's handle open.
    file->closeFiles();
    EXPECT_FALSE(readRange(500, 900, &got));
}

TEST_F(PartUploadTest, PartialFileOutlivesItsDownload) {
    EXPECT_TRUE(put(file, data, 0, 1000));
    download->release();
    download = new Download();
    download->addRef();
    std::string got;
    EXPECT_TRUE(readRange(200, 300, &got));
    EXPECT_EQ(got, data.substr(200, 100));
}

}  // namespace
