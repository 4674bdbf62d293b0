// MP3Info: what the MP3 reader learns of one file: the first valid frame
// header within the first 204,804 bytes, the frame count of a Xing header
// and the ID3 version 1 or 1.1 tag in the last 128 bytes, with the bitrate,
// frame count and playing time derived from them. It can also write the tag
// back into the file.
#pragma once

#include "importers/mp3/ID3Tag.h"
#include "importers/mp3/MP3Header.h"
#include "zqmin/string/zq_str.h"

class zq_file;

class MP3Info {
public:
    // Results of open and read.
    static constexpr int ok = 0;
    static constexpr int cannotOpen = 2;
    static constexpr int noFrameHeader = 4;
    // The last byte offset at which a frame header is looked for.
    static constexpr int lastHeaderOffset = 204800;

    // Opens the file at path and reads it (read). 2 when it cannot be opened
    // or is too large for a 32-bit size.
    int open(const char* path);
    // Reads file from its start and records path as the file's path. 0: a
    // valid frame header was found and the Xing and ID3 blocks read; 2: the
    // file's size cannot be taken; 4: no valid frame header.
    int read(zq_file* file, const char* path);

    // kbit/s: from the Xing frame count when above 0, else the header's.
    int bitrate() const;
    // The Xing frame count when there is one, else the count that the file
    // size and the header's frame length give.
    int frames() const;
    // (file size / 125) / bitrate; 0 when the bitrate is 0.
    int seconds() const;
    // "%02d:%02d:%02d" from an hour on, else "%02d:%02d".
    zq_str lengthText() const;
    zq_str versionText() const { return header.versionText(); }
    const char* modeText() const { return header.modeText(); }

    const char* title() const { return tag.title.get(); }
    const char* artist() const { return tag.artist.get(); }
    const char* album() const { return tag.album.get(); }
    const char* comment() const { return tag.comment.get(); }
    int year() const { return tag.year; }
    int track() const { return tag.track; }
    int genre() const { return tag.genre; }
    const char* genreText() const { return ID3Tag::genreText(tag.genre); }
    bool hasTag() const { return tagFound; }
    bool hasXing() const { return xingFound; }
    const char* path() const { return filePath.get(); }
    int fileSize() const { return size; }
    const MP3Header& frameHeader() const { return header; }

    // The ID3 record's setters (see ID3Tag).
    void setYear(int value) { tag.setYear(value); }
    void setTrack(int value) { tag.setTrack(value); }
    void setGenre(int value) { tag.setGenre(value); }
    void setTitle(const char* text) { tag.setTitle(text); }
    void setArtist(const char* text) { tag.setArtist(text); }
    void setAlbum(const char* text) { tag.setAlbum(text); }
    void setComment(const char* text) { tag.setComment(text); }

    // Sets each field whose argument is not "n/a" (year and track from their
    // decimal text; the genre argument changes nothing) and writes the tag
    // block over the file's tag, or at its end when it had none. 0, or 1 when
    // the file cannot be opened for writing or the block not written whole.
    int writeTag(const char* title, const char* artist, const char* album, const char* year,
                 const char* comment, const char* track, const char* genre);

private:
    MP3Header header;
    int xingFrames = -1;
    ID3Tag tag;
    bool xingFound = false;
    bool tagFound = false;
    zq_str filePath;
    int size = 0;
};
