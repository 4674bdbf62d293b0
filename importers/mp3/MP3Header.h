// MP3Header: one MPEG audio frame header (MPEG 1, 2 and 2.5, Layers I to
// III), the 32-bit word of four file bytes taken big-endian, as the audio
// format lays it out, with the values derived from its fields.
#pragma once

#include <cstdint>

#include "zqmin/string/zq_str.h"

class MP3Header {
public:
    MP3Header() = default;
    explicit MP3Header(uint32_t word) : word(word) {}

    // The header of the four bytes at bytes (first byte in bits 31-24).
    static MP3Header fromBytes(const uint8_t* bytes);

    // Bits 31-21 all set, version code not 1, layer code not 0, bitrate
    // index neither 0 nor 15, sample-rate index not 3, emphasis not 2.
    bool valid() const;

    int versionCode() const { return static_cast<int>((word >> 19) & 3); }
    int layerCode() const { return static_cast<int>((word >> 17) & 3); }
    int bitrateIndex() const { return static_cast<int>((word >> 12) & 15); }
    int sampleRateIndex() const { return static_cast<int>((word >> 10) & 3); }
    int channelMode() const { return static_cast<int>((word >> 6) & 3); }
    int emphasis() const { return static_cast<int>(word & 3); }

    // 1, 2 or 2.5; 0 for the reserved version code.
    float versionNumber() const;
    // 4 minus the layer code (4 for the reserved code).
    int layer() const { return 4 - layerCode(); }
    // kbit/s from the standard table; 0 for indexes 0 and 15 and reserved
    // codes.
    int bitrate() const;
    // Hz; 0 for index 3 and the reserved version code.
    int sampleRate() const;
    // Bytes of side information after the header, before a Xing header.
    int sideInfoLength() const;

    // "Stereo", "Joint Stereo", "Dual Channel" or "Single Channel".
    const char* modeText() const;
    // "MPEG %g Layer %s", the layer as that many letters I.
    zq_str versionText() const;

    uint32_t word = 0;
};
