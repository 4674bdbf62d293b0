// The MP3 importer's tags, in order, for files with and without an ID3 tag,
// and the files it leaves to the other importers.
#include <gtest/gtest.h>

#include <string>

#include "client/files/FileMeta.h"
#include "framework/SpecialTagTable.h"
#include "importers/ImporterList.h"
#include "importers/mp3/MP3Importer.h"
#include "tests/client/CaptureUI.h"
#include "tests/importers/MediaBytes.h"
#include "tests/importers/RecordTags.h"
#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_file.h"

namespace {

using mediabytes::id3;
using recordtags::tagsOf;
using testsupport::TempDir;
using testsupport::writeFile;

// Each test gets a new fixture object, so files written into dir by one test are not there for the
// next.
class MP3ImporterTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }

    // The importer's answer and the tags it added for a file of contents.
    bool import(const std::string& name, std::string* tags) {
        // The test has to write the file under this name first. The importer gets the bare name
        // and the full path separately.
        const std::string path = dir.file(name);
        std::unique_ptr<zq_file> file(zq_open_file(path.c_str(), ZQ_READ));
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function returning bool.
        EXPECT_TRUE(file != nullptr);
        FileMeta record;
        const bool taken = importer.import(&record, name.c_str(), path.c_str(), file.get());
        *tags = tagsOf(record);
        // The tags are replaced on each call, also when the importer refuses the file, so a test
        // sees the result of its latest import.
        return taken;
    }

    TempDir dir;
    CaptureUI ui;
    MP3Importer importer;
};

TEST_F(MP3ImporterTest, TaggedFileGetsArtistAlbumTitleLengthAndBitrate) {
    // 4 header bytes, 1000 zeros and the tag block are far less than the 16,000 bytes that one
    // second takes at 128 kbit/s, hence the length 00:00.
    const std::string audio = mediabytes::standardHeader() + std::string(1000, '\0');
    writeFile(dir.file("song.mp3"),
              audio + id3("Title  ", "Artist", "Album", "2000", "", 1, 0, ' '));
    std::string tags;
    ASSERT_TRUE(import("song.mp3", &tags));
    // The title has lost its trailing blanks. The year, track and genre given to id3 do not appear
    // among the tags.
    EXPECT_EQ(tags,
              "#3=\"Audio\"|#4=\"mp3\"|Artist=\"Artist\"|Album=\"Album\"|Title=\"Title\"|"
              "length=\"00:00\"|bitrate=128");
}

TEST_F(MP3ImporterTest, EmptyTextsAreLeftOut) {
    const std::string audio = mediabytes::standardHeader() + std::string(1000, '\0');
    // The block is present but its title, album and year are empty, so no Title or Album tag with
    // an empty value may appear.
    writeFile(dir.file("a.mp3"), audio + id3("", "Artist", "", "", "", 0, 0));
    std::string tags;
    ASSERT_TRUE(import("a.mp3", &tags));
    EXPECT_EQ(tags, "#3=\"Audio\"|#4=\"mp3\"|Artist=\"Artist\"|length=\"00:00\"|bitrate=128");
}

TEST_F(MP3ImporterTest, UntaggedFileGetsLengthAndBitrateOnly) {
    // 1,920,000 bytes at 16,000 bytes a second are 120 seconds. The upper-case extension must
    // still match and come out as "mp3".
    ASSERT_TRUE(mediabytes::sparseFile(dir.file("b.MP3"), mediabytes::standardHeader(), 1920000));
    std::string tags;
    ASSERT_TRUE(import("b.MP3", &tags));
    EXPECT_EQ(tags, "#3=\"Audio\"|#4=\"mp3\"|length=\"02:00\"|bitrate=128");
}

TEST_F(MP3ImporterTest, FilesWithoutAFrameHeaderOrOfOtherNamesAreNotTaken) {
    // Bytes of 0x11 contain no frame sync, so the search finds no header despite the matching
    // name.
    writeFile(dir.file("noise.mp3"), std::string(5000, '\x11'));
    // These two have a valid header and fail by name: one has another extension, the other has
    // nothing before the dot.
    writeFile(dir.file("song.wav"), mediabytes::standardHeader() + std::string(100, '\0'));
    writeFile(dir.file(".mp3"), mediabytes::standardHeader() + std::string(100, '\0'));
    std::string tags;
    EXPECT_FALSE(import("noise.mp3", &tags));
    EXPECT_EQ(tags, "");
    EXPECT_FALSE(import("song.wav", &tags));
    EXPECT_FALSE(import(".mp3", &tags));
    EXPECT_EQ(tags, "");
}

TEST_F(MP3ImporterTest, OggAndModByNameOnly) {
    // The files are empty, so the answer can come from the extension alone, and there is no length
    // or bitrate to report.
    writeFile(dir.file("a.ogg"), "");
    writeFile(dir.file("a.mod"), "");
    std::string tags;
    ASSERT_TRUE(import("a.ogg", &tags));
    EXPECT_EQ(tags, "#3=\"Audio\"|#4=\"ogg\"");
    ASSERT_TRUE(import("a.mod", &tags));
    EXPECT_EQ(tags, "#3=\"Audio\"|#4=\"mod\"");
}

// A short MP3 made by a real encoder, when one is installed: the reader must
// find its first frame and give a plausible length.
TEST_F(MP3ImporterTest, EncodedFileFromLame) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame is not installed";
    // The samples have no header, so the command line below has to state their rate and width.
    const std::string wav = dir.file("tone.raw");
    // Two seconds of 16-bit stereo silence with a little noise at 44.1 kHz.
    std::string samples(44100 * 4 * 2, '\0');
    // A step of 7 shares no factor with the 4 bytes of a stereo sample, so the noise reaches both
    // channels and both bytes of each value.
    for (size_t i = 0; i < samples.size(); i += 7)
        samples[i] = char(i * 31);
    writeFile(wav, samples);
    const std::string mp3 = dir.file("tone.mp3");
    const std::string command =
        "lame --quiet -r -s 44.1 --bitwidth 16 -b 128 --tt Tone --ta Maker "
        "--tl Disc --id3v1-only '" +
        wav + "' '" + mp3 + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string tags;
    ASSERT_TRUE(import("tone.mp3", &tags));
    // The comparison stops before the length, because that and the bitrate depend on what the
    // encoder writes.
    EXPECT_EQ(tags.substr(0, tags.find("|length")),
              "#3=\"Audio\"|#4=\"mp3\"|Artist=\"Maker\"|Album=\"Disc\"|Title=\"Tone\"");
    // Any length from 0 to 9 seconds passes, which leaves room for padding added by the encoder.
    EXPECT_NE(tags.find("length=\"00:0"), std::string::npos) << tags;
}

}  // namespace
