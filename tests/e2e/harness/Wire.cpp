/*
 * Builds the records that scripted servers and peers send, reads such records back, and computes
 * the hashes they carry. The readers nest: readFileList calls readRecord for each entry, and that
 * calls readTag for each tag, with one offset handed down and moved past what was read. readRecord
 * and readFileList advance a local copy of it, so a failed read leaves the caller's offset where
 * it was.
 */
#include "tests/e2e/harness/Wire.h"

#include <cstdio>

#include "framework/MD4.h"

namespace wire {

std::string ipText(uint32_t ip) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
                  ip >> 24);
    return text;
}

uint32_t readU32(const std::string& s, size_t at) {
    // A short read gives 0, which looks like a stored zero, so the record readers check the length
    // before the call or reject the value by a length check after it.
    if (at + 4 > s.size())
        return 0;
    // Each char goes through uint8_t first, since a signed char of 0x80 or more would set all the
    // higher bits.
    return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

unsigned readU16(const std::string& s, size_t at) {
    if (at + 2 > s.size())
        return 0;
    return uint8_t(s[at]) | unsigned(uint8_t(s[at + 1])) << 8;
}

std::string md4(const std::string& bytes) {
    MD4Context context;
    md4Init(&context);
    md4Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    unsigned char digest[16];
    md4Final(digest, &context);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

FileHashes hashesOf(const std::string& data) {
    FileHashes out;
    const uint32_t parts = partCount(data.size());
    for (uint32_t i = 0; i < parts; i++) {
        // The last part can start exactly at the end: 9,728,000 bytes make 2 parts, and the second
        // is an empty substr whose digest still counts.
        const size_t start = size_t(i) * kPartSize;
        out.parts.push_back(md4(data.substr(start, kPartSize)));
    }
    if (out.parts.size() == 1) {
        out.file = out.parts[0];
        out.parts.clear();
    } else {
        std::string all;
        for (const std::string& p : out.parts)
            all += p;
        out.file = md4(all);
    }
    return out;
}

std::string patternBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    // Seed 0 starts at 12345 and not at 0, a state the xor steps below would never leave.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

std::string fileRecord(const std::string& hash, const std::string& name, uint32_t size,
                       const std::vector<std::string>& moreTags) {
    std::string tags = specialStr(1, name) + specialInt(2, int32_t(size));
    for (const std::string& t : moreTags)
        tags += t;
    // Each element of moreTags counts as one tag, so it must hold exactly one.
    return hash + u32(0) + u16(0) + u32(uint32_t(2 + moreTags.size())) + tags;
}

std::string userRecord(const std::string& userHash, uint32_t id, int port,
                       const std::string& name) {
    // The count 3 must match the tags that follow. The port is written twice; readRecord takes the
    // one in the fixed fields.
    return userHash + u32(id) + u16(unsigned(port)) + u32(3) + specialStr(1, name) +
           specialInt(17, 61) + specialInt(15, port);
}

namespace {

// One tag at *at: its one-byte special code (0 when named otherwise), and
// the value of the String and Int tags.
bool readTag(const std::string& s, size_t* at, int* code, std::string* text, uint32_t* number) {
    if (*at + 3 > s.size())
        return false;
    const int type = uint8_t(s[*at]);
    const unsigned nameLength = readU16(s, *at + 1);
    *at += 3;
    if (*at + nameLength > s.size())
        return false;
    *code = nameLength == 1 ? uint8_t(s[*at]) : 0;
    *at += nameLength;
    size_t valueLength = 0;
    switch (type) {
        case 1:
            valueLength = 16;
            break;
        case 2:
            if (*at + 2 > s.size())
                return false;
            valueLength = 2 + readU16(s, *at);
            if (*at + valueLength <= s.size())
                *text = s.substr(*at + 2, valueLength - 2);
            break;
        case 3:
            valueLength = 4;
            *number = readU32(s, *at);
            break;
        case 4:
            valueLength = 4;
            break;
        case 5:
            valueLength = 1;
            break;
        case 6: {
            const unsigned bits = readU16(s, *at);
            // 8 bits take 8 / 8 + 1 = 2 bytes after the 2-byte count; a count of 0 takes none.
            valueLength = 2 + (bits ? bits / 8 + 1 : 0);
            break;
        }
        case 7:
            valueLength = 4 + size_t(readU32(s, *at));
            break;
        default:
            // Without a known value length the next tag cannot be found, so the whole record
            // fails.
            return false;
    }
    if (*at + valueLength > s.size())
        return false;
    *at += valueLength;
    return true;
}

}  // namespace

bool readRecord(const std::string& s, size_t* at, bool fileForm, Record* out) {
    const size_t start = *at;
    size_t p = start;
    // 16 bytes of hash, 4 of ID, 2 of port and 4 of tag count make 26.
    if (p + 26 > s.size())
        return false;
    out->hash = s.substr(p, 16);
    out->id = readU32(s, p + 16);
    out->port = int(readU16(s, p + 20));
    p += 22;
    const uint32_t count = readU32(s, p);
    p += 4;
    for (uint32_t i = 0; i < count; i++) {
        int code = 0;
        std::string text;
        uint32_t number = 0;
        // A tag takes at least 3 bytes, so a huge count ends here once the bytes run out; out may
        // be partly filled by then.
        if (!readTag(s, &p, &code, &text, &number))
            return false;
        if (code == 1)
            out->name = text;
        if (code == 2 && fileForm)
            out->size = number;
    }
    if (fileForm) {
        out->id = 0;
        out->port = 0;
    }
    out->raw = s.substr(start, p - start);
    *at = p;
    return true;
}

bool readFileList(const std::string& s, size_t* at, std::vector<Record>* out) {
    if (*at + 4 > s.size())
        return false;
    const uint32_t count = readU32(s, *at);
    size_t p = *at + 4;
    for (uint32_t i = 0; i < count; i++) {
        Record r;
        if (!readRecord(s, &p, true, &r))
            return false;
        // Records are appended, and those already read stay in out when a later one fails.
        out->push_back(r);
    }
    *at = p;
    return true;
}

}  // namespace wire
