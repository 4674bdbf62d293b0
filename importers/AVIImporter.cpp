/*
 * Recognises a RIFF AVI file first by extension, then by its two fixed 12-byte headers, and only
 * then walks the header list. The walk hands its result back through videoHeader, which import
 * clears beforehand and decodes afterwards into codec text and playing time. Tags are added after
 * the last check, so a refused file leaves the record as it was. File offsets are kept in 64 bits,
 * so that sizes taken from the file cannot wrap.
 */
#include "importers/AVIImporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/files/FileMeta.h"
#include "framework/MetaTagString.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

namespace {

constexpr uint32_t mainHeaderSize = 56;
// Offsets into the stream header's data, after the chunk's 8-byte id and size. The last field ends
// at byte 36, inside the 64 bytes kept.
constexpr int handlerOffset = 4;
constexpr int scaleOffset = 20;
constexpr int rateOffset = 24;
constexpr int lengthOffset = 32;

const Importer::Extension videoExtensions[] = {
    {".avi", "avi"},
    {".divx", "divx"},
};

uint32_t little32(const uint8_t* bytes) {
    // Each byte is widened before its shift: a plain uint8_t would become a signed int, and 0x80
    // << 24 does not fit one. Bytes 38 00 00 00 give 56.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Reads exactly length bytes at position; false when they are not all there.
bool readExact(zq_file* file, int64_t position, uint8_t* buffer, int length) {
    // Checked before the casts below, which would otherwise cut a large position down to a
    // different, valid-looking one.
    if (position < 0 || position > INT32_MAX) {
        return false;
    }
    if (file->seek(static_cast<unsigned>(position)) != static_cast<int>(position)) {
        return false;
    }
    int got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full;
    // 0 or an error fails.
    while (got < length) {
        const int n = file->read(buffer + got, static_cast<unsigned>(length - got));
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

}  // namespace

bool AVIImporter::import(FileMeta* record, const char* name, const char*, zq_file* file) {
    const Extension* kind =
        findExtension(name, videoExtensions, sizeof videoExtensions / sizeof videoExtensions[0]);
    if (kind == nullptr) {
        return false;
    }
    // Each file is described by its own stream header only: a file without
    // a video stream must not show the codec and length of the one before.
    std::memset(videoHeader, 0, sizeof videoHeader);

    uint8_t head[24];
    if (!readExact(file, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "AVI ", 4) != 0) {
        return false;
    }
    if (!readExact(file, 12, head + 12, 12) || std::memcmp(head + 12, "LIST", 4) != 0 ||
        std::memcmp(head + 20, "hdrl", 4) != 0) {
        return false;
    }
    // The list size counts the list type and the header chunks; the list must
    // lie within the file before any of it is walked.
    const int64_t listSize = little32(head + 16);
    const int fileSize = file->size();
    // The size is counted from byte 20, where the list type stands, so the list ends at 20 +
    // listSize. A size of 4 is an empty list: the walk from 24 to 24 finds no chunk and still
    // succeeds.
    if (listSize < 4 || fileSize < 0 || 20 + listSize > static_cast<int64_t>(fileSize)) {
        return false;
    }
    int chunks = 0;
    if (!walkList(file, 24, 20 + listSize, 0, &chunks)) {
        return false;
    }

    // The fifth byte stays zero and ends the string; with no video stream the text is empty.
    char codec[5] = {};
    std::memcpy(codec, videoHeader + handlerOffset, 4);
    // Always through "%s": the codec's characters come from the file.
    zq_debug_printf("      Compression: %s\n", codec);

    const int seconds =
        playingSeconds(little32(videoHeader + lengthOffset), little32(videoHeader + rateOffset),
                       little32(videoHeader + scaleOffset));
    char length[32];
    // Seconds are dropped and minutes padded with a space: 5400 gives "1:30", 3720 gives "1: 2".
    std::snprintf(length, sizeof length, "%d:%2d", seconds / 3600, (seconds / 60) % 60);

    addTypeAndFormat(record, "Video", kind->format);
    record->addTag(new MetaTagString("codec", codec));
    record->addTag(new MetaTagString("length", length));
    return true;
}

bool AVIImporter::walkList(zq_file* file, int64_t start, int64_t end, int depth, int* chunks) {
    if (depth >= maxListDepth) {
        return false;
    }
    int64_t at = start;
    while (at < end) {
        // The counter is shared by all nesting levels, so the limit holds for the whole header
        // list and not for each "strl".
        if (++*chunks > maxChunks) {
            return false;
        }
        uint8_t chunk[12];
        if (at + 8 > end || !readExact(file, at, chunk, 8)) {
            return true;
        }
        const int64_t size = little32(chunk + 4);
        const int64_t data = at + 8;
        if (data + size > end) {
            return true;
        }
        if (std::memcmp(chunk, "avih", 4) == 0) {
            if (size != mainHeaderSize) {
                zq_debug_printf("AVI header not correct size!\n");
                return false;
            }
        } else if (std::memcmp(chunk, "LIST", 4) == 0) {
            // The list type goes into the last 4 bytes of chunk. Lists of another type are stepped
            // over whole.
            if (size >= 4 && readExact(file, data, chunk + 8, 4) &&
                std::memcmp(chunk + 8, "strl", 4) == 0) {
                if (!walkList(file, data + 4, data + size, depth + 1, chunks)) {
                    return false;
                }
            }
        } else if (std::memcmp(chunk, "strh", 4) == 0) {
            uint8_t type[4];
            if (size >= 4 && readExact(file, data, type, 4) && std::memcmp(type, "vids", 4) == 0) {
                uint8_t stream[streamHeaderSize] = {};
                // A shorter header is filled up with zeros, and all 64 bytes are copied, so a
                // later video stream fully replaces an earlier one.
                const int take =
                    size < streamHeaderSize ? static_cast<int>(size) : streamHeaderSize;
                if (readExact(file, data, stream, take)) {
                    std::memcpy(videoHeader, stream, sizeof stream);
                }
            }
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: data at 32 with
        // size 5 leads to 38.
        at = data + size + (size & 1);
    }
    return true;
}

zq_str AVIImporter::audioFormatName(int code) {
    switch (code) {
        case 1:
            return zq_str("PCM");
        case 80:
            return zq_str("MPEG");
        case 85:
            return zq_str("MP3");
        default: {
            zq_str text;
            text.printf("Unknown format (%d)", code);
            return text;
        }
    }
}

int AVIImporter::playingSeconds(uint32_t length, uint32_t rate, uint32_t scale) {
    // rate / scale is units per second: length 3000, rate 25, scale 1 gives 120 seconds.
    const double seconds =
        static_cast<double>(length) / (static_cast<double>(rate) / static_cast<double>(scale));
    // Rate or scale 0 gives no finite number; a huge quotient no int.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= 2147483648.0) {
        return 0;
    }
    return static_cast<int>(seconds);
}
