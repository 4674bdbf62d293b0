// Reading MP3 files: the frame-header search and its range, the Xing frame
// count, the ID3 block at the end, the values derived from them, and the tag
// written back into the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>

#include "importers/mp3/MP3Info.h"
#include "tests/importers/MediaBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using mediabytes::headerWord;
using mediabytes::id3;
using mediabytes::xing;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

class MP3InfoTest : public ::testing::Test {
protected:
    // Opens a file of these bytes.
    int open(const std::string& contents) {
        writeFile(path(), contents);
        return info.open(path().c_str());
    }
    std::string path() { return dir.file("a.mp3"); }

    TempDir dir;
    MP3Info info;
};

std::string header(uint32_t word) {
    return mediabytes::be32(word);
}

TEST_F(MP3InfoTest, StandardFrameAtOffsetZeroGivesBitrateAndLength) {
    ASSERT_TRUE(mediabytes::sparseFile(path(), mediabytes::standardHeader(), 1920000));
    ASSERT_EQ(info.open(path().c_str()), MP3Info::ok);
    EXPECT_EQ(info.frameHeader().word, 0xFFFB9064u);
    EXPECT_EQ(info.bitrate(), 128);
    EXPECT_EQ(info.seconds(), 120);
    EXPECT_STREQ(info.lengthText().get(), "02:00");
    EXPECT_FALSE(info.hasXing());
    EXPECT_FALSE(info.hasTag());
    EXPECT_EQ(info.fileSize(), 1920000);
    EXPECT_STREQ(info.path(), path().c_str());
    EXPECT_STREQ(info.versionText().get(), "MPEG 1 Layer III");
    EXPECT_STREQ(info.modeText(), "Joint Stereo");
    // Frame length 128000 / 44100 x 144 = 417.96 bytes.
    EXPECT_EQ(info.frames(), 4593);
}

TEST_F(MP3InfoTest, InvalidHeadersAreSkippedByteByByte) {
    // A header with bitrate index 15, then one with sample-rate index 3, each
    // overlapping bytes that do not sync, then a good one at offset 9.
    const std::string contents = header(headerWord(3, 1, 15, 0, 0)) + "\x00" +
                                 header(headerWord(3, 1, 9, 3, 0)) +
                                 header(headerWord(2, 1, 9, 0, 3)) + std::string(100, '\0');
    ASSERT_EQ(open(contents), MP3Info::ok);
    EXPECT_EQ(info.frameHeader().word, headerWord(2, 1, 9, 0, 3));
    EXPECT_EQ(info.bitrate(), 80);
}

TEST_F(MP3InfoTest, SearchEndsAtOffset204800) {
    std::string contents(MP3Info::lastHeaderOffset, '\0');
    ASSERT_EQ(open(contents + mediabytes::standardHeader()), MP3Info::ok);
    ASSERT_EQ(open(std::string(1, '\0') + contents + mediabytes::standardHeader()),
              MP3Info::noFrameHeader);
    // A header cut by the end of the file is none.
    ASSERT_EQ(open(std::string(10, '\0') + "\xFF\xFB\x90"), MP3Info::noFrameHeader);
    ASSERT_EQ(open(""), MP3Info::noFrameHeader);
}

TEST_F(MP3InfoTest, FileThatCannotBeOpened) {
    EXPECT_EQ(info.open(dir.file("missing.mp3").c_str()), MP3Info::cannotOpen);
}

TEST_F(MP3InfoTest, Mpeg25At11025Hz) {
    const std::string contents = header(headerWord(0, 1, 8, 0, 0)) + std::string(2000, '\0');
    ASSERT_EQ(open(contents), MP3Info::ok);
    EXPECT_EQ(info.frameHeader().sampleRate(), 11025);
    EXPECT_EQ(info.bitrate(), 64);
}

TEST_F(MP3InfoTest, XingFrameCountGivesTheAverageBitrate) {
    // MPEG 1 stereo: the Xing header follows 4 + 32 bytes after the frame.
    std::string contents = mediabytes::standardHeader() + std::string(32, '\0') + xing(1, 1000);
    ASSERT_TRUE(mediabytes::sparseFile(path(), contents, 1000000));
    ASSERT_EQ(info.open(path().c_str()), MP3Info::ok);
    EXPECT_TRUE(info.hasXing());
    EXPECT_EQ(info.frames(), 1000);
    // 44100 x (1,000,000 / 1000) / 144,000 = 306.25.
    EXPECT_EQ(info.bitrate(), 306);
    EXPECT_EQ(info.seconds(), 8000 / 306);
}

TEST_F(MP3InfoTest, XingOffsetFollowsVersionAndChannels) {
    const struct {
        uint32_t word;
        int side;
    } rows[] = {
        {headerWord(3, 1, 9, 0, 3), 17},
        {headerWord(2, 1, 9, 0, 0), 17},
        {headerWord(2, 1, 9, 0, 3), 9},
        {headerWord(0, 1, 9, 0, 3), 9},
    };
    for (const auto& row : rows) {
        const std::string contents = std::string(5, '\0') + header(row.word) +
                                     std::string(size_t(row.side), '\0') + xing(3, 50) +
                                     std::string(500, '\0');
        ASSERT_EQ(open(contents), MP3Info::ok);
        EXPECT_TRUE(info.hasXing()) << row.side;
        EXPECT_EQ(info.frames(), 50);
        // One byte off is no Xing header.
        ASSERT_EQ(
            open(std::string(5, '\0') + header(row.word) + std::string(size_t(row.side) + 1, '\0') +
                 xing(3, 50) + std::string(500, '\0')),
            MP3Info::ok);
        EXPECT_FALSE(info.hasXing()) << row.side;
    }
}

TEST_F(MP3InfoTest, XingWithoutFrameFlagOrWithBadCountsKeepsTheHeaderBitrate) {
    const std::string start = mediabytes::standardHeader() + std::string(32, '\0');
    const struct {
        const char* what;
        std::string block;
        bool counts;
    } rows[] = {
        {"flag clear", xing(2, 1000), false},
        {"count beyond int", xing(1, 0xFFFFFFFFu), false},
        {"cut by the end of the file", xing(1, 1000).substr(0, 10), false},
        {"other marker", "Info" + xing(1, 1000).substr(4), false},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(open(start + row.block), MP3Info::ok) << row.what;
        EXPECT_EQ(info.hasXing(), row.counts) << row.what;
        EXPECT_EQ(info.bitrate(), 128) << row.what;
    }
    // A Xing count of 0 is a Xing header, but the bitrate is the header's.
    ASSERT_EQ(open(start + xing(1, 0) + std::string(1000, '\0')), MP3Info::ok);
    EXPECT_TRUE(info.hasXing());
    EXPECT_EQ(info.frames(), 0);
    EXPECT_EQ(info.bitrate(), 128);
}

TEST_F(MP3InfoTest, XingCountFarTooLowCapsTheBitrateInsteadOfOverflowing) {
    // MPEG 1 Layer I at 48 kHz, one frame in 600 MB: 48000 x 6e8 / 12000 is
    // beyond any int.
    const std::string contents =
        header(headerWord(3, 3, 9, 1, 0)) + std::string(32, '\0') + xing(1, 1);
    ASSERT_TRUE(mediabytes::sparseFile(path(), contents, 600000000));
    ASSERT_EQ(info.open(path().c_str()), MP3Info::ok);
    EXPECT_EQ(info.bitrate(), INT_MAX);
    EXPECT_EQ(info.seconds(), 0);
    EXPECT_STREQ(info.lengthText().get(), "00:00");
}

TEST_F(MP3InfoTest, LengthTextFromAnHourOn) {
    // MPEG 2 Layer III at 8 kbit/s: 1000 bytes a second.
    const std::string frame = header(headerWord(2, 1, 1, 0, 0));
    const struct {
        int seconds;
        const char* text;
    } rows[] = {
        {3661, "01:01:01"}, {3600, "01:00:00"}, {3599, "59:59"}, {61, "01:01"}, {0, "00:00"}};
    for (const auto& row : rows) {
        ASSERT_TRUE(mediabytes::sparseFile(path(), frame, off_t(row.seconds) * 1000 + 999));
        ASSERT_EQ(info.open(path().c_str()), MP3Info::ok);
        EXPECT_EQ(info.seconds(), row.seconds);
        EXPECT_STREQ(info.lengthText().get(), row.text);
    }
}

TEST_F(MP3InfoTest, ID3BlockAtTheEnd) {
    const std::string tag = id3("Song", "Band", "Record", "1987", "", 3, 2);
    ASSERT_EQ(open(mediabytes::standardHeader() + std::string(400, '\0') + tag), MP3Info::ok);
    EXPECT_TRUE(info.hasTag());
    EXPECT_STREQ(info.title(), "Song");
    EXPECT_STREQ(info.artist(), "Band");
    EXPECT_STREQ(info.album(), "Record");
    EXPECT_EQ(info.year(), 1987);
    EXPECT_EQ(info.track(), 3);
    EXPECT_STREQ(info.genreText(), "Country");
    // A file shorter than a tag block has none.
    ASSERT_EQ(open(mediabytes::standardHeader() + "TAG" + std::string(100, 'x')), MP3Info::ok);
    EXPECT_FALSE(info.hasTag());
    // A tag block alone has no frame header: the file is no MP3.
    ASSERT_EQ(open(tag), MP3Info::noFrameHeader);
}

TEST_F(MP3InfoTest, WriteTagAppendsABlockOrReplacesTheOldOne) {
    const std::string audio = mediabytes::standardHeader() + std::string(300, '\0');
    ASSERT_EQ(open(audio), MP3Info::ok);
    ASSERT_EQ(info.writeTag("New", "Someone", "n/a", "2010", "Remark", "4", "7"), 0);
    const std::string block = id3("New", "Someone", "", "2010", "Remark", 4, 0);
    EXPECT_EQ(testsupport::hex(readFile(path())), testsupport::hex(audio + block));

    // Read again, then change only the title: the block is replaced in place.
    ASSERT_EQ(info.open(path().c_str()), MP3Info::ok);
    ASSERT_TRUE(info.hasTag());
    ASSERT_EQ(info.writeTag("Other", "n/a", "n/a", "n/a", "n/a", "n/a", "n/a"), 0);
    EXPECT_EQ(testsupport::hex(readFile(path())),
              testsupport::hex(audio + id3("Other", "Someone", "", "2010", "Remark", 4, 0)));

    // Track -1 returns to version 1.0; a year out of range changes nothing.
    ASSERT_EQ(info.writeTag("n/a", "n/a", "n/a", "123", "n/a", "-1", "n/a"), 0);
    EXPECT_EQ(testsupport::hex(readFile(path())),
              testsupport::hex(audio + id3("Other", "Someone", "", "2010", "Remark", 0, 0)));
}

TEST_F(MP3InfoTest, WriteTagReportsAFileThatCannotBeWritten) {
    MP3Info never;
    EXPECT_EQ(never.writeTag("a", "b", "c", "2000", "d", "1", "0"), 1);
    ASSERT_EQ(open(mediabytes::standardHeader() + std::string(300, '\0')), MP3Info::ok);
    ASSERT_EQ(::unlink(path().c_str()), 0);
    ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
    EXPECT_EQ(info.writeTag("a", "b", "c", "2000", "d", "1", "0"), 1);
}

}  // namespace
