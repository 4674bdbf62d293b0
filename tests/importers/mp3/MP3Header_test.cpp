// Frame headers: which words are valid, and the values derived from their
// fields (bitrate table, sample rates, side-information length, texts).
#include <gtest/gtest.h>

#include "importers/mp3/MP3Header.h"
#include "tests/importers/MediaBytes.h"

namespace {

using mediabytes::headerWord;

// Builds 32-bit header words, wraps them in MP3Header and compares the values derived from their
// bits. headerWord takes raw field codes and not their meanings: version 3 is MPEG 1, 2 is MPEG 2
// and 0 is MPEG 2.5, while layer 3 is Layer I, 2 is Layer II and 1 is Layer III. valid() is
// separate from the getters, which can also be called on an invalid word and then give 0 for a
// reserved rate, bitrate or version.
TEST(MP3HeaderTest, StandardHeaderFromItsFourBytes) {
    const uint8_t bytes[] = {0xFF, 0xFB, 0x90, 0x64};
    const MP3Header h = MP3Header::fromBytes(bytes);
    // The first byte is the highest one. The 9 in 90 is the bitrate index, its 0 holds sample rate
    // index 0, and the upper two bits of 64 are mode 1, joint stereo.
    EXPECT_EQ(h.word, 0xFFFB9064u);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.versionNumber(), 1.0f);
    EXPECT_EQ(h.layer(), 3);
    EXPECT_EQ(h.bitrate(), 128);
    EXPECT_EQ(h.sampleRate(), 44100);
    EXPECT_STREQ(h.modeText(), "Joint Stereo");
    EXPECT_STREQ(h.versionText().get(), "MPEG 1 Layer III");
    EXPECT_EQ(h.sideInfoLength(), 32);
}

TEST(MP3HeaderTest, InvalidFieldsAreRefused) {
    // This is FFFB9040. The rows below, apart from the zero word, each spoil one field of it, so a
    // refusal can be put down to that field.
    const uint32_t good = headerWord(3, 1, 9, 0, 1);
    ASSERT_TRUE(MP3Header(good).valid());
    const struct {
        const char* what;
        uint32_t word;
    } rows[] = {
        {"sync bit missing", good & ~0x00200000u},
        {"first byte not FF", good & 0x7FFFFFFFu},
        {"reserved version", headerWord(1, 1, 9, 0, 1)},
        {"reserved layer", headerWord(3, 0, 9, 0, 1)},
        {"free bitrate", headerWord(3, 1, 0, 0, 1)},
        {"bad bitrate", headerWord(3, 1, 15, 0, 1)},
        {"reserved sample rate", headerWord(3, 1, 9, 3, 1)},
        {"reserved emphasis", headerWord(3, 1, 9, 0, 1, 2)},
        {"zero", 0},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(MP3Header(row.word).valid()) << row.what;
    }
    // Of the four emphasis codes only 2 is refused; 0 is covered by the good word.
    EXPECT_TRUE(MP3Header(headerWord(3, 1, 9, 0, 1, 1)).valid());
    EXPECT_TRUE(MP3Header(headerWord(3, 1, 9, 0, 1, 3)).valid());
}

TEST(MP3HeaderTest, BitrateTableBySampleFamilyLayerAndIndex) {
    // Layer is the raw code, so {3, 1, 9, 128} reads as MPEG 1, Layer III, index 9, 128 kbit/s.
    // Index 9 in Layer III gives 80 for MPEG 2, which shows that the version selects the table.
    const struct {
        int version, layer, index, kbits;
    } rows[] = {
        // MPEG 1: Layer I, II, III.
        {3, 3, 1, 32},
        {3, 3, 14, 448},
        {3, 3, 9, 288},
        {3, 2, 1, 32},
        {3, 2, 2, 48},
        {3, 2, 14, 384},
        {3, 1, 1, 32},
        {3, 1, 2, 40},
        {3, 1, 14, 320},
        {3, 1, 9, 128},
        // MPEG 2 and 2.5 share their tables.
        {2, 3, 1, 32},
        {2, 3, 14, 256},
        {2, 2, 1, 8},
        {2, 2, 14, 160},
        {2, 1, 1, 8},
        {2, 1, 9, 80},
        {0, 1, 14, 160},
        {0, 3, 9, 144},
        {0, 2, 8, 64},
        // Indexes 0 and 15 have no bitrate.
        {3, 1, 0, 0},
        {3, 1, 15, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MP3Header(headerWord(row.version, row.layer, row.index, 0, 0)).bitrate(),
                  row.kbits)
            << row.version << " " << row.layer << " " << row.index;
    }
}

TEST(MP3HeaderTest, SampleRatesVersionsAndTexts) {
    // For the same index the rate halves from MPEG 1 to 2 and again to 2.5: 44100, 22050, 11025.
    // Index 3 is reserved and gives 0, but the version text does not depend on it.
    const struct {
        int version, rateIndex, hz;
        const char* text;
    } rows[] = {
        {3, 0, 44100, "MPEG 1 Layer III"},   {3, 1, 48000, "MPEG 1 Layer III"},
        {3, 2, 32000, "MPEG 1 Layer III"},   {2, 0, 22050, "MPEG 2 Layer III"},
        {2, 1, 24000, "MPEG 2 Layer III"},   {2, 2, 16000, "MPEG 2 Layer III"},
        {0, 0, 11025, "MPEG 2.5 Layer III"}, {0, 1, 12000, "MPEG 2.5 Layer III"},
        {0, 2, 8000, "MPEG 2.5 Layer III"},  {3, 3, 0, "MPEG 1 Layer III"},
    };
    for (const auto& row : rows) {
        const MP3Header h(headerWord(row.version, 1, 9, row.rateIndex, 0));
        EXPECT_EQ(h.sampleRate(), row.hz);
        EXPECT_STREQ(h.versionText().get(), row.text);
    }
    // Version code 1 is reserved, so no sample rate applies even though index 0 is a usable one.
    EXPECT_EQ(MP3Header(headerWord(1, 1, 9, 0, 0)).sampleRate(), 0);
    EXPECT_EQ(MP3Header(headerWord(1, 1, 9, 0, 0)).versionNumber(), 0.0f);
    EXPECT_STREQ(MP3Header(headerWord(3, 3, 9, 0, 0)).versionText().get(), "MPEG 1 Layer I");
    EXPECT_STREQ(MP3Header(headerWord(2, 2, 9, 0, 0)).versionText().get(), "MPEG 2 Layer II");

    const char* modes[] = {"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};
    // Lengths in bytes by mode: the first row is for MPEG 1, the second for both MPEG 2 and 2.5.
    // Only mode 3, a single channel, is shorter, with 17 instead of 32 and 9 instead of 17.
    const int side[2][4] = {{32, 32, 32, 17}, {17, 17, 17, 9}};
    for (int mode = 0; mode < 4; mode++) {
        EXPECT_STREQ(MP3Header(headerWord(3, 1, 9, 0, mode)).modeText(), modes[mode]);
        EXPECT_EQ(MP3Header(headerWord(3, 1, 9, 0, mode)).sideInfoLength(), side[0][mode]);
        EXPECT_EQ(MP3Header(headerWord(2, 1, 9, 0, mode)).sideInfoLength(), side[1][mode]);
        EXPECT_EQ(MP3Header(headerWord(0, 1, 9, 0, mode)).sideInfoLength(), side[1][mode]);
    }
}

}  // namespace
