/*
 * Assembles a frame header word from file bytes and derives its properties, mostly by using the
 * word's bit fields as table indexes. MP3Info::read slides fromBytes() over the start of a file
 * and keeps the first word that passes valid(). The derived values also have a result for words
 * that fail it, such as the default word 0.
 */
#include "importers/mp3/MP3Header.h"

#include <cstdio>

namespace {

// Raw values of the two-bit version field, not version numbers; 1 is the reserved code.
constexpr int versionMPEG25 = 0;
constexpr int versionMPEG2 = 2;
constexpr int versionMPEG1 = 3;

// kbit/s by [MPEG 1: 0, MPEG 2 and 2.5: 1][layer - 1][bitrate index].
const int bitrateTable[2][3][16] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

// Hz by [version code][sample-rate index]; the reserved code and index 3
// give 0.
const int sampleRateTable[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

const char* const modeTexts[4] = {"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};

}  // namespace

MP3Header MP3Header::fromBytes(const uint8_t* bytes) {
    return MP3Header((static_cast<uint32_t>(bytes[0]) << 24) |
                     (static_cast<uint32_t>(bytes[1]) << 16) |
                     (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]));
}

// Rejects the indexes for which the tables hold 0, so a valid header has a nonzero bitrate and
// sample rate.
bool MP3Header::valid() const {
    return (word & 0xFFE00000u) == 0xFFE00000u && versionCode() != 1 && layerCode() != 0 &&
           bitrateIndex() != 0 && bitrateIndex() != 15 && sampleRateIndex() != 3 && emphasis() != 2;
}

float MP3Header::versionNumber() const {
    switch (versionCode()) {
        case versionMPEG25:
            return 2.5f;
        case versionMPEG2:
            return 2.0f;
        case versionMPEG1:
            return 1.0f;
        default:
            return 0.0f;
    }
}

int MP3Header::bitrate() const {
    // Layer code 0 makes layer() 4, which would index past the three layer rows.
    if (versionCode() == 1 || layerCode() == 0) {
        return 0;
    }
    const int family = versionCode() == versionMPEG1 ? 0 : 1;
    // For the word 0xFFFB9064 the version code is 3, the layer 3 and the index 9: row [0][2] gives
    // 128.
    return bitrateTable[family][layer() - 1][bitrateIndex()];
}

int MP3Header::sampleRate() const {
    return sampleRateTable[versionCode()][sampleRateIndex()];
}

// MP3Info::read adds this and the 4 header bytes to the frame's offset: 36 for MPEG 1 stereo.
int MP3Header::sideInfoLength() const {
    const bool single = channelMode() == 3;
    if (versionCode() == versionMPEG1) {
        return single ? 17 : 32;
    }
    return single ? 9 : 17;
}

const char* MP3Header::modeText() const {
    return modeTexts[channelMode()];
}

zq_str MP3Header::versionText() const {
    static const char* const layers[] = {"I", "II", "III", "IIII"};
    // The base formatter has no %g: the C library formats the number.
    char text[32];
    // %g drops a zero fraction: "MPEG 1 Layer III", but "MPEG 2.5 Layer III".
    std::snprintf(text, sizeof text, "MPEG %g Layer %s", static_cast<double>(versionNumber()),
                  layers[layer() - 1]);
    return zq_str(text);
}
