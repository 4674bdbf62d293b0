// The AVI importer: the codec and playing time of the video stream, the
// walk of the header list (pad bytes, nested stream lists, chunks that do not
// fit), the files it refuses and the values a hostile header could make
// overflow.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/files/FileMeta.h"
#include "framework/SpecialTagTable.h"
#include "importers/AVIImporter.h"
#include "tests/client/CaptureUI.h"
#include "tests/importers/MediaBytes.h"
#include "tests/importers/RecordTags.h"
#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_file.h"

namespace {

using namespace mediabytes;
using recordtags::tagsOf;
using testsupport::TempDir;
using testsupport::writeFile;

class AVIImporterTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }

    // Imports a file of contents named name; the tags, or "refused".
    std::string import(const std::string& contents, const std::string& name = "film.avi") {
        const std::string path = dir.file(name);
        writeFile(path, contents);
        std::unique_ptr<zq_file> file(zq_open_file(path.c_str(), ZQ_READ));
        EXPECT_TRUE(file != nullptr);
        FileMeta record;
        testing::internal::CaptureStdout();
        const bool taken = importer.import(&record, name.c_str(), path.c_str(), file.get());
        printed = testing::internal::GetCapturedStdout();
        return taken ? tagsOf(record) : "refused";
    }

    std::string videoTags(const char* format, const char* codec, const char* length) {
        return std::string("#3=\"Video\"|#4=\"") + format + "\"|codec=\"" + codec + "\"|length=\"" +
               length + "\"";
    }

    TempDir dir;
    CaptureUI ui;
    AVIImporter importer;
    std::string printed;
};

TEST_F(AVIImporterTest, VideoStreamGivesCodecAndHoursAndMinutes) {
    const std::string file = avi(mainHeader() + videoStream("DIVX", 1, 25, 90000), "movi data");
    EXPECT_EQ(import(file), videoTags("avi", "DIVX", "1: 0"));
    EXPECT_EQ(printed, "      Compression: DIVX\n");
    EXPECT_EQ(import(file, "FILM.DivX"), videoTags("divx", "DIVX", "1: 0"));
}

TEST_F(AVIImporterTest, PlayingTimeTable) {
    const struct {
        uint32_t scale, rate, length;
        const char* text;
    } rows[] = {
        {1, 25, 135000, "1:30"},        // 5,400 s
        {1, 25, 7500, "0: 5"},          // 300 s
        {1001, 30000, 107893, "1: 0"},  // 29.97 frames a second: 3,600.03 s
        {1, 25, 1499, "0: 0"},          // 59.96 s: seconds beyond the minute dropped
        {1, 1, 3600u * 100 + 60 * 7, "100: 7"},
        // No finite time (rate or scale 0) and times beyond an int are 0.
        {1, 0, 1000, "0: 0"},
        {0, 25, 1000, "0: 0"},
        {0, 0, 0, "0: 0"},
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu, "0: 0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(import(avi(mainHeader() + videoStream("xvid", row.scale, row.rate, row.length))),
                  videoTags("avi", "xvid", row.text))
            << row.scale << " " << row.rate << " " << row.length;
    }
    EXPECT_EQ(AVIImporter::playingSeconds(90000, 25, 1), 3600);
    EXPECT_EQ(AVIImporter::playingSeconds(1, 0, 1), 0);
}

TEST_F(AVIImporterTest, CodecEndsAtItsFirstNul) {
    EXPECT_EQ(import(avi(mainHeader() + videoStream(std::string("MP\0X", 4), 1, 25, 25))),
              videoTags("avi", "MP", "0: 0"));
    EXPECT_EQ(printed, "      Compression: MP\n");
}

TEST_F(AVIImporterTest, MainHeaderOfWrongSizeFailsWithItsLine) {
    EXPECT_EQ(import(avi(mainHeader(64) + videoStream("DIVX", 1, 25, 90000))), "refused");
    EXPECT_EQ(printed, "AVI header not correct size!\n");
    // Also inside a stream list.
    EXPECT_EQ(import(avi(mainHeader() + list("strl", mainHeader(8)))), "refused");
    EXPECT_EQ(printed, "AVI header not correct size!\n");
}

TEST_F(AVIImporterTest, FilesThatAreNoAviAreRefusedQuietly) {
    const std::string good = avi(mainHeader() + videoStream("DIVX", 1, 25, 90000));
    std::string notRiff = good;
    notRiff[0] = 'X';
    std::string notAvi = good;
    notAvi[11] = 'X';
    std::string otherList = good;
    otherList[20] = 'X';  // list type "Xdrl"
    std::string notList = good;
    notList[12] = 'X';
    const struct {
        const char* what;
        std::string contents;
        const char* name;
    } rows[] = {
        {"wrong name", good, "film.mkv"},
        {"name is only the extension", good, ".avi"},
        {"not RIFF", notRiff, "film.avi"},
        {"not AVI", notAvi, "film.avi"},
        {"first list not hdrl", otherList, "film.avi"},
        {"no list", notList, "film.avi"},
        {"cut in the RIFF header", good.substr(0, 10), "film.avi"},
        {"no header list", good.substr(0, 12), "film.avi"},
        {"cut header list", good.substr(0, 22), "film.avi"},
        {"empty", "", "film.avi"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(import(row.contents, row.name), "refused") << row.what;
        EXPECT_EQ(printed, "") << row.what;
    }
}

TEST_F(AVIImporterTest, HeaderListLargerThanTheFileIsRefused) {
    std::string file = avi(mainHeader() + videoStream("DIVX", 1, 25, 90000));
    // The hdrl list's size field at offset 16 claims far more than is there.
    const std::string huge = le32(0x7FFFFFF0u);
    file.replace(16, 4, huge);
    EXPECT_EQ(import(file), "refused");
    // One byte more than the file holds.
    file = avi(mainHeader() + videoStream("DIVX", 1, 25, 90000));
    const uint32_t size = uint32_t(file.size() - 20 + 1);
    file.replace(16, 4, le32(size));
    EXPECT_EQ(import(file), "refused");
    // A list size below its own type.
    file.replace(16, 4, le32(3));
    EXPECT_EQ(import(file), "refused");
}

TEST_F(AVIImporterTest, OddChunksArePaddedAndOtherChunksSkipped) {
    // An odd-sized stream name before the stream header, a list of another
    // type, an audio stream and a junk chunk: only the video header counts.
    const std::string audio =
        list("strl", chunk("strh", streamHeader("auds", "\x55", 1, 44100, 999999)) +
                         chunk("strf", std::string(18, '\0')));
    const std::string video = list(
        "strl", chunk("strn", "odd") + chunk("strh", streamHeader("vids", "H264", 1, 25, 7500)) +
                    chunk("strf", std::string(40, '\0')));
    const std::string other = list("odml", chunk("strh", streamHeader("vids", "BAD!", 1, 1, 1)));
    EXPECT_EQ(
        import(avi(mainHeader() + audio + chunk("JUNK", std::string(7, 'j')) + other + video)),
        videoTags("avi", "H264", "0: 5"));
}

TEST_F(AVIImporterTest, LastVideoHeaderWinsAndAShortOneIsZeroFilled) {
    // A stream header cut after dwRate: dwLength reads as 0.
    const std::string shortHeader = streamHeader("vids", "CUT1", 1, 25, 90000).substr(0, 28);
    EXPECT_EQ(import(avi(mainHeader() + videoStream("DIVX", 1, 25, 90000) +
                         list("strl", chunk("strh", shortHeader)))),
              videoTags("avi", "CUT1", "0: 0"));
    EXPECT_EQ(importer.streamHeader()[28], 0);
}

TEST_F(AVIImporterTest, ChunkThatDoesNotFitEndsTheWalkButNotTheImport) {
    // The stream list's size runs past the header list: the walk ends there.
    std::string stream = videoStream("DIVX", 1, 25, 90000);
    stream.replace(4, 4, le32(0x10000));
    EXPECT_EQ(import(avi(mainHeader() + stream)), videoTags("avi", "", "0: 0"));
    // A chunk header cut by the end of the list.
    EXPECT_EQ(import(avi(mainHeader() + videoStream("DIVX", 1, 25, 90000) + "str")),
              videoTags("avi", "DIVX", "1: 0"));
}

TEST_F(AVIImporterTest, FileWithoutVideoStreamDoesNotInheritThePreviousOne) {
    ASSERT_EQ(import(avi(mainHeader() + videoStream("DIVX", 1, 25, 90000))),
              videoTags("avi", "DIVX", "1: 0"));
    EXPECT_EQ(import(avi(mainHeader())), videoTags("avi", "", "0: 0"));
    EXPECT_EQ(printed, "      Compression: \n");
}

TEST_F(AVIImporterTest, DeeplyNestedStreamListsAreRefused) {
    std::string nested = videoStream("DIVX", 1, 25, 90000);
    for (int i = 0; i < AVIImporter::maxListDepth; i++)
        nested = list("strl", nested);
    EXPECT_EQ(import(avi(mainHeader() + nested)), "refused");
    // A few levels are walked.
    nested = videoStream("DIVX", 1, 25, 90000);
    for (int i = 0; i < 5; i++)
        nested = list("strl", nested);
    EXPECT_EQ(import(avi(mainHeader() + nested)), videoTags("avi", "DIVX", "1: 0"));
}

TEST_F(AVIImporterTest, HeaderListOfCountlessChunksIsRefused) {
    std::string junk;
    for (int i = 0; i < AVIImporter::maxChunks; i++)
        junk += chunk("JUNK", "");
    EXPECT_EQ(import(avi(mainHeader() + junk)), "refused");
    junk.resize(junk.size() - 8 * 2);
    EXPECT_EQ(import(avi(mainHeader() + junk)), videoTags("avi", "", "0: 0"));
}

TEST(AVIImporterFormatTest, AudioFormatNames) {
    EXPECT_STREQ(AVIImporter::audioFormatName(1).get(), "PCM");
    EXPECT_STREQ(AVIImporter::audioFormatName(80).get(), "MPEG");
    EXPECT_STREQ(AVIImporter::audioFormatName(85).get(), "MP3");
    EXPECT_STREQ(AVIImporter::audioFormatName(2).get(), "Unknown format (2)");
    EXPECT_STREQ(AVIImporter::audioFormatName(-7).get(), "Unknown format (-7)");
}

// A tiny AVI made by a real muxer, when one is installed.
TEST_F(AVIImporterTest, EncodedFileFromFfmpeg) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = dir.file("made.avi");
    const std::string command =
        "ffmpeg -loglevel error -nostdin -f lavfi -i testsrc=duration=2:size=32x32:rate=25 "
        "-c:v mpeg4 -vtag DIVX -y '" +
        path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::unique_ptr<zq_file> file(zq_open_file(path.c_str(), ZQ_READ));
    ASSERT_TRUE(file != nullptr);
    FileMeta record;
    testing::internal::CaptureStdout();
    const bool taken = importer.import(&record, "made.avi", path.c_str(), file.get());
    printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(taken);
    EXPECT_EQ(tagsOf(record), videoTags("avi", "DIVX", "0: 0"));
    EXPECT_EQ(printed, "      Compression: DIVX\n");
}

}  // namespace
