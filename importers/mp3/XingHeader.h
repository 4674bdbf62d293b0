// XingHeader: the header that a variable-bitrate MP3 file carries in its
// first frame, after the side information: "Xing", a big-endian u32 of
// flags and, when flag bit 0 is set, a big-endian u32 frame count. Only the
// frame count is used.
#pragma once

#include <cstdint>

class XingHeader {
public:
    // Bytes read for it.
    static constexpr int readSize = 12;

    // Reads length bytes at bytes. The header counts when all 12 bytes are
    // there, they begin with "Xing", flag bit 0 is set and the frame count
    // fits an int; true then, false (frames -1) otherwise.
    bool read(const uint8_t* bytes, int length);

    // The frame count, -1 when the header does not count.
    int frames = -1;
};
