#include "importers/mp3/MP3Info.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "importers/mp3/XingHeader.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/fs/zq_fs.h"

namespace {

// Reads up to length bytes from position, gathering short reads; the count
// that arrived (less at the end of the file or on a failed read).
int readAt(zq_file* file, unsigned position, uint8_t* buffer, int length) {
    if (file->seek(position) != static_cast<int>(position)) {
        return 0;
    }
    int got = 0;
    while (got < length) {
        const int n = file->read(buffer + got, static_cast<unsigned>(length - got));
        if (n <= 0) {
            break;
        }
        got += n;
    }
    return got;
}

// A decimal text as a number, or fallback when it is no number that fits.
int decimal(const char* text, int fallback) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value < INT_MIN || value > INT_MAX) {
        return fallback;
    }
    return static_cast<int>(value);
}

bool notApplicable(const char* text) {
    return text == nullptr || std::strcmp(text, "n/a") == 0;
}

}  // namespace

int MP3Info::open(const char* path) {
    std::unique_ptr<zq_file> file(zq_open_file(path, ZQ_READ));
    if (!file) {
        return cannotOpen;
    }
    zq_file_status status;
    // The descriptor's size is cut to 32 bits; such a file has no size here.
    if (zq_get_file_status(path, &status) && status.size64 > INT32_MAX) {
        return cannotOpen;
    }
    return read(file.get(), path);
}

int MP3Info::read(zq_file* file, const char* path) {
    header = MP3Header();
    xingFrames = -1;
    tag = ID3Tag();
    xingFound = false;
    tagFound = false;
    filePath = path == nullptr ? "" : path;
    size = file->size();
    if (size < 0) {
        size = 0;
        return cannotOpen;
    }

    // One read of the searched range instead of one per byte offset: the
    // last window starts at lastHeaderOffset.
    const int window = size < lastHeaderOffset + 4 ? size : lastHeaderOffset + 4;
    std::vector<uint8_t> start(static_cast<size_t>(window));
    const int got = readAt(file, 0, start.data(), window);
    int offset = -1;
    for (int at = 0; at + 4 <= got; at++) {
        const MP3Header candidate = MP3Header::fromBytes(&start[static_cast<size_t>(at)]);
        if (candidate.valid()) {
            header = candidate;
            offset = at;
            break;
        }
    }
    if (offset < 0) {
        return noFrameHeader;
    }

    uint8_t xingBytes[XingHeader::readSize];
    const unsigned xingAt =
        static_cast<unsigned>(offset) + 4u + static_cast<unsigned>(header.sideInfoLength());
    XingHeader xing;
    if (xingAt < static_cast<unsigned>(size) &&
        xing.read(xingBytes, readAt(file, xingAt, xingBytes, XingHeader::readSize))) {
        xingFound = true;
        xingFrames = xing.frames;
    }

    if (size >= ID3Tag::blockSize) {
        uint8_t block[ID3Tag::blockSize];
        const unsigned tagAt = static_cast<unsigned>(size - ID3Tag::blockSize);
        if (readAt(file, tagAt, block, ID3Tag::blockSize) == ID3Tag::blockSize) {
            tagFound = tag.read(block);
        }
    }
    return ok;
}

int MP3Info::bitrate() const {
    if (xingFrames > 0) {
        const float perFrame = static_cast<float>(size) / static_cast<float>(xingFrames);
        const float divisor = header.layer() == 1 ? 12000.0f : 144000.0f;
        const float rate = static_cast<float>(header.sampleRate()) * perFrame / divisor;
        // A Xing count far below the true one claims an absurd rate; it is
        // capped, never converted out of range.
        if (!(rate < 2147483648.0f)) {
            return INT_MAX;
        }
        return static_cast<int>(rate);
    }
    return header.bitrate();
}

int MP3Info::frames() const {
    if (xingFound) {
        return xingFrames;
    }
    const int rate = header.sampleRate();
    if (rate == 0) {
        return 0;
    }
    const float length = static_cast<float>(header.bitrate() * 1000) / static_cast<float>(rate) *
                         (header.layer() == 1 ? 12.0f : 144.0f);
    if (!(length > 0.0f)) {
        return 0;
    }
    return static_cast<int>(static_cast<float>(size) / length);
}

int MP3Info::seconds() const {
    const int rate = bitrate();
    if (rate <= 0) {
        return 0;
    }
    return (size / 125) / rate;
}

zq_str MP3Info::lengthText() const {
    const int s = seconds();
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", s / 60, s % 60);
    }
    return zq_str(text);
}

int MP3Info::writeTag(const char* title, const char* artist, const char* album, const char* year,
                      const char* comment, const char* track, const char* genre) {
    (void)genre;  // the genre is not changed through this operation
    if (!notApplicable(title)) {
        setTitle(title);
    }
    if (!notApplicable(artist)) {
        setArtist(artist);
    }
    if (!notApplicable(album)) {
        setAlbum(album);
    }
    if (!notApplicable(year)) {
        setYear(decimal(year, 0));
    }
    if (!notApplicable(comment)) {
        setComment(comment);
    }
    if (!notApplicable(track)) {
        // Text that is no number changes nothing (as an out-of-range track).
        setTrack(decimal(track, -2));
    }
    uint8_t block[ID3Tag::blockSize];
    tag.write(block);

    if (filePath.is_unset() || filePath.length() == 0) {
        return 1;
    }
    std::unique_ptr<zq_file> file(zq_open_file(filePath.get(), ZQ_WRITE));
    if (!file) {
        return 1;
    }
    const int end = file->size();
    if (end < 0) {
        return 1;
    }
    // Over the old block only when it is still there: the file may have
    // changed since it was read.
    unsigned at = static_cast<unsigned>(end);
    if (tagFound && end >= ID3Tag::blockSize) {
        at = static_cast<unsigned>(end - ID3Tag::blockSize);
    }
    if (file->seek(at) != static_cast<int>(at)) {
        return 1;
    }
    int written = 0;
    while (written < ID3Tag::blockSize) {
        const int n =
            file->write(block + written, static_cast<unsigned>(ID3Tag::blockSize - written));
        if (n <= 0) {
            return 1;
        }
        written += n;
    }
    file->flush();
    tagFound = true;
    size = file->size();
    return 0;
}
