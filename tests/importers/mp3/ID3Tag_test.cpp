// ID3v1 blocks: versions 1.0 and 1.1, trimmed texts, the year field, the
// genre list, and the block written back to exact bytes.
#include <gtest/gtest.h>

#include <string>

#include "importers/mp3/ID3Tag.h"
#include "tests/importers/MediaBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using mediabytes::id3;

// Reads 128-byte ID3v1 blocks into an ID3Tag and checks the fields, then goes the other way with
// setters, write and a second read. The offsets used throughout are: "TAG" at 0, title 3, artist
// 33, album 63, year 93, comment 97 and genre 127. Bytes 125 and 126 decide the version: a zero
// followed by a track number means 1.1, anything else 1.0. bytesOf copies nothing, so the string
// must outlive the pointer it gives.
const uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(ID3TagTest, Version11HasATrackAndA28ByteComment) {
    // The 28 comment bytes end at 124, which puts the zero at 125 and track 7 at 126.
    const std::string block = id3("Title", "Artist", "Album", "1999", std::string(28, 'c'), 7, 17);
    ASSERT_EQ(block.size(), 128u);
    ID3Tag tag;
    ASSERT_TRUE(tag.read(bytesOf(block)));
    EXPECT_STREQ(tag.title.get(), "Title");
    EXPECT_STREQ(tag.artist.get(), "Artist");
    EXPECT_STREQ(tag.album.get(), "Album");
    EXPECT_EQ(tag.year, 1999);
    // 1.1 has no exact binary form, so the float is compared with a float literal; the double 1.1
    // would differ.
    EXPECT_EQ(tag.version, 1.1f);
    EXPECT_EQ(tag.track, 7);
    EXPECT_EQ(tag.comment.get(), std::string(28, 'c'));
    EXPECT_EQ(tag.genre, 17);
    EXPECT_STREQ(ID3Tag::genreText(tag.genre), "Rock");
}

TEST(ID3TagTest, Version10KeepsA30ByteComment) {
    // Byte 125 not 0: the last two comment bytes are text.
    std::string block = id3("T", "A", "B", "2001", std::string(30, 'x'), 0, 0);
    ID3Tag tag;
    ASSERT_TRUE(tag.read(bytesOf(block)));
    EXPECT_EQ(tag.version, 1.0f);
    EXPECT_EQ(tag.track, 0);
    EXPECT_EQ(tag.comment.get(), std::string(30, 'x'));
    // Byte 125 is 0 but byte 126 is 0 too: still version 1.0.
    block = id3("T", "A", "B", "2001", "short", 0, 0);
    // Reads into the tag that already holds 30 x's, so the second read has to replace the old
    // comment completely.
    ASSERT_TRUE(tag.read(bytesOf(block)));
    EXPECT_EQ(tag.version, 1.0f);
    EXPECT_STREQ(tag.comment.get(), "short");
}

TEST(ID3TagTest, TextsLoseTrailingSpacesAndNuls) {
    // The space pad fills title, artist and album; the artist is 30 spaces and becomes empty. The
    // album name is exactly 30 characters with no terminator, so reading has to stop at the
    // field's end.
    const std::string block =
        id3("Padded", "", "Full album name of thirty char", "12ab", "", 0, 255, ' ');
    ID3Tag tag;
    ASSERT_TRUE(tag.read(bytesOf(block)));
    EXPECT_STREQ(tag.title.get(), "Padded");
    EXPECT_STREQ(tag.artist.get(), "");
    EXPECT_STREQ(tag.album.get(), "Full album name of thirty char");
    EXPECT_EQ(tag.year, 12);
    EXPECT_STREQ(ID3Tag::genreText(tag.genre), "not supported");
}

TEST(ID3TagTest, YearIsTheNumberAtTheStartOfItsFourCharacters) {
    const struct {
        std::string field;
        int year;
    } rows[] = {{"1999", 1999}, {"99", 99}, {"", 0}, {"x199", 0}, {"2003", 2003}};
    for (const auto& row : rows) {
        std::string block = id3("", "", "", row.field, "", 0, 0);
        // A digit right after the field belongs to the comment, not the year.
        block[97] = '5';
        ID3Tag tag;
        ASSERT_TRUE(tag.read(bytesOf(block)));
        EXPECT_EQ(tag.year, row.year) << row.field;
    }
}

TEST(ID3TagTest, BlockWithoutTagMarkerIsNoTag) {
    std::string block = id3("T", "A", "B", "2001", "", 0, 0);
    block[0] = 'X';
    ID3Tag tag;
    EXPECT_FALSE(tag.read(bytesOf(block)));
    // A refused block leaves the title of a new tag empty.
    EXPECT_STREQ(tag.title.get(), "");
}

// The list runs from 0 to 125. 126 is the first value past its end and -1 tests the lower side;
// both give a text instead of a read outside the table.
TEST(ID3TagTest, GenreList) {
    const struct {
        int genre;
        const char* text;
    } rows[] = {{0, "Blues"},         {12, "Other"},          {14, "R&B"},
                {67, "Psychadelic"},  {78, "Rock & Roll"},    {85, "Bebob"},
                {125, "Dance Hall"},  {126, "not supported"}, {255, "not supported"},
                {-1, "not supported"}};
    for (const auto& row : rows) {
        EXPECT_STREQ(ID3Tag::genreText(row.genre), row.text) << row.genre;
    }
}

TEST(ID3TagTest, SettersAndTheWrittenBlock) {
    ID3Tag tag;
    // Cut to the 30 bytes of the field, which ends it inside "thirty".
    tag.setTitle("A title that is longer than thirty characters");
    tag.setArtist("Artist");
    // A null text is accepted and is written as 30 zero bytes.
    tag.setAlbum(nullptr);
    tag.setComment("Comment");
    tag.setYear(999);   // out of range: unchanged
    tag.setYear(3001);  // out of range: unchanged
    tag.setYear(2004);
    tag.setTrack(256);  // out of range: unchanged
    // A track makes the tag version 1.1, which leaves the comment 28 bytes in the written block.
    tag.setTrack(9);
    tag.setGenre(13);
    EXPECT_EQ(tag.title.get(), std::string("A title that is longer than th"));
    EXPECT_EQ(tag.year, 2004);
    EXPECT_EQ(tag.version, 1.1f);

    uint8_t block[ID3Tag::blockSize];
    tag.write(block);
    // The last bytes are the zero at 125, track 9 at 126 and genre 13 (0D) at 127.
    const std::string expected = "TAG" + mediabytes::field("A title that is longer than th", 30) +
                                 mediabytes::field("Artist", 30) + std::string(30, '\0') + "2004" +
                                 mediabytes::field("Comment", 28) + std::string(1, '\0') + "\x09" +
                                 "\x0D";
    EXPECT_EQ(testsupport::hex(std::string(reinterpret_cast<char*>(block), sizeof block)),
              testsupport::hex(expected));

    // Track -1 makes the record version 1.0: the comment keeps all 30 bytes.
    tag.setTrack(-1);
    tag.setComment(std::string(30, 'z').c_str());
    tag.write(block);
    EXPECT_EQ(tag.version, 1.0f);
    // Bytes 97 to 126 now include the two that held the zero and the track before.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 97, 30), std::string(30, 'z'));

    // The title fills its field without a terminator, so this also checks that reading it back
    // does not run on into the artist.
    ID3Tag back;
    ASSERT_TRUE(back.read(block));
    EXPECT_STREQ(back.title.get(), "A title that is longer than th");
    EXPECT_EQ(back.year, 2004);
    EXPECT_EQ(back.genre, 13);
}

}  // namespace
