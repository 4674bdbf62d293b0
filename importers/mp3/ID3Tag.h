// ID3Tag: the ID3 version 1 and 1.1 record of an MP3 file, kept in the last
// 128 bytes of the file: "TAG", title, artist and album of 30 bytes each, a
// 4-byte year, a comment (30 bytes, or 28 and a track number in 1.1) and a
// genre byte.
#pragma once

#include <cstdint>

#include "zqmin/string/zq_str.h"

class ID3Tag {
public:
    // Bytes of the block at the end of the file.
    static constexpr int blockSize = 128;
    // Characters of each text field.
    static constexpr int textSize = 30;
    // Entries of the genre list.
    static constexpr int genreCount = 126;

    ID3Tag();

    // Reads block (blockSize bytes); false, and nothing changed, when it does
    // not begin with "TAG". Texts lose trailing spaces and NULs; the year is
    // the number at the start of its 4 characters.
    bool read(const uint8_t* block);
    // Writes the block form into block (blockSize bytes).
    void write(uint8_t* block) const;

    // Taken only when between 1000 and 3000.
    void setYear(int value);
    // -1: version 1.0 with no track; 0 to 255: version 1.1 with that track;
    // other values change nothing.
    void setTrack(int value);
    void setGenre(int value) { genre = static_cast<uint8_t>(value); }
    // Each cut to 30 characters.
    void setTitle(const char* text) { setText(&title, text); }
    void setArtist(const char* text) { setText(&artist, text); }
    void setAlbum(const char* text) { setText(&album, text); }
    void setComment(const char* text) { setText(&comment, text); }

    // The name of a genre byte; "not supported" for 126 and above.
    static const char* genreText(int genre);

    zq_str title;
    zq_str artist;
    zq_str album;
    zq_str comment;
    int year = 0;
    // Only in version 1.1.
    int track = 0;
    // 1.0 or 1.1.
    float version = 1.0f;
    uint8_t genre = 0;

private:
    static void setText(zq_str* field, const char* text);
};
