// Exact-byte media fixtures for the importer tests: MPEG audio frame
// headers, Xing headers, ID3v1 blocks and RIFF/AVI files, built in code.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace mediabytes {

inline std::string be32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = char(v >> 24);
    s[1] = char(v >> 16);
    s[2] = char(v >> 8);
    s[3] = char(v);
    return s;
}

inline std::string le32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = char(v);
    s[1] = char(v >> 8);
    s[2] = char(v >> 16);
    s[3] = char(v >> 24);
    return s;
}

// An MPEG audio frame header word from its fields (sync bits set).
inline uint32_t headerWord(int version, int layer, int bitrateIndex, int rateIndex, int mode,
                           int emphasis = 0) {
    return 0xFFE00000u | uint32_t(version) << 19 | uint32_t(layer) << 17 | 1u << 16 |
           uint32_t(bitrateIndex) << 12 | uint32_t(rateIndex) << 10 | uint32_t(mode) << 6 |
           uint32_t(emphasis);
}

// FF FB 90 64: MPEG 1 Layer III, 128 kbit/s, 44,100 Hz, joint stereo.
inline std::string standardHeader() {
    return std::string("\xFF\xFB\x90\x64", 4);
}

// "Xing", flags, frame count.
inline std::string xing(uint32_t flags, uint32_t frames) {
    return "Xing" + be32(flags) + be32(frames);
}

// A 30-byte field: text then pad bytes.
inline std::string field(const std::string& text, size_t size, char pad = '\0') {
    std::string s = text.substr(0, size);
    s.resize(size, pad);
    return s;
}

// An ID3v1 block; track 0 gives version 1.0 with a 30-byte comment.
inline std::string id3(const std::string& title, const std::string& artist,
                       const std::string& album, const std::string& year,
                       const std::string& comment, int track, int genre, char pad = '\0') {
    std::string s = "TAG" + field(title, 30, pad) + field(artist, 30, pad) + field(album, 30, pad) +
                    field(year, 4);
    if (track != 0) {
        s += field(comment, 28) + std::string(1, '\0') + std::string(1, char(track));
    } else {
        s += field(comment, 30);
    }
    s += char(genre);
    return s;
}

// A RIFF chunk: id, size, data and a pad byte for odd sizes.
inline std::string chunk(const std::string& id, const std::string& data) {
    std::string s = id + le32(uint32_t(data.size())) + data;
    if (data.size() % 2)
        s += '\0';
    return s;
}

inline std::string list(const std::string& type, const std::string& chunks) {
    return chunk("LIST", type + chunks);
}

// A stream header ("strh") data block of 56 bytes.
inline std::string streamHeader(const std::string& type, const std::string& handler, uint32_t scale,
                                uint32_t rate, uint32_t length) {
    std::string s = type + field(handler, 4) + std::string(12, '\0') + le32(scale) + le32(rate) +
                    le32(0) + le32(length);
    s.resize(56, '\0');
    return s;
}

inline std::string mainHeader(size_t size = 56) {
    return chunk("avih", std::string(size, '\x01'));
}

// "RIFF", size, "AVI ", then the header list of type "hdrl" with chunks.
inline std::string avi(const std::string& headerChunks, const std::string& rest = "") {
    std::string body = "AVI " + list("hdrl", headerChunks) + rest;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

// A video stream list with a stream header and a format chunk.
inline std::string videoStream(const std::string& handler, uint32_t scale, uint32_t rate,
                               uint32_t length) {
    return list("strl", chunk("strh", streamHeader("vids", handler, scale, rate, length)) +
                            chunk("strf", std::string(40, '\0')));
}

// Makes path a file of size bytes that starts with head (the rest is a hole:
// large sizes cost no disk space).
inline bool sparseFile(const std::string& path, const std::string& head, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    bool ok =
        ::write(fd, head.data(), head.size()) == ssize_t(head.size()) && ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

// Writes tail at the end of a file of size bytes that starts with head.
inline bool sparseFileWithTail(const std::string& path, const std::string& head,
                               const std::string& tail, off_t size) {
    if (!sparseFile(path, head, size))
        return false;
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    bool ok =
        ::pwrite(fd, tail.data(), tail.size(), size - off_t(tail.size())) == ssize_t(tail.size());
    ::close(fd);
    return ok;
}

}  // namespace mediabytes
