// AVIImporter: ".avi" and ".divx" files that are RIFF AVI files. It walks the
// file's "hdrl" header list, keeps the video stream's header ("strh" of
// stream type "vids") and tags the record with the codec and playing time.
#pragma once

#include <cstdint>

#include "importers/Importer.h"
#include "zqmin/string/zq_str.h"

class AVIImporter : public Importer {
public:
    // Bytes of a "strh" chunk's data kept as the video stream header.
    static constexpr int streamHeaderSize = 64;
    // Nesting of "strl" lists followed: a real file has one level.
    static constexpr int maxListDepth = 64;
    // Chunks walked in one header list: a real one holds a few per stream.
    static constexpr int maxChunks = 4096;

    // Type "Video", Format "avi" or "divx", "codec" and "length" ("%d:%2d",
    // hours and minutes). False for another name, a file that is not RIFF
    // "AVI ", a missing or damaged header list or an "avih" chunk of a size
    // other than 56 (which prints a line).
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;

    // The name of a WAVE audio format code: "PCM", "MPEG", "MP3" or
    // "Unknown format (%d)".
    static zq_str audioFormatName(int code);
    // Whole seconds of a stream of length units of scale / rate seconds; 0
    // when that is no number of seconds an int holds (rate or scale 0).
    static int playingSeconds(uint32_t length, uint32_t rate, uint32_t scale);

    // The video stream header of the last file read (all zero when it had
    // none).
    const uint8_t* streamHeader() const { return videoHeader; }

private:
    // Walks the chunks in [start, end) of file. False when the walk meets an
    // "avih" chunk of the wrong size, lists nested too deep or too many
    // chunks; a chunk that does not fit ends the walk with true.
    bool walkList(zq_file* file, int64_t start, int64_t end, int depth, int* chunks);

    uint8_t videoHeader[streamHeaderSize] = {};
};
