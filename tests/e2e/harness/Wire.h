// Byte forms for the whole-program tests: the pieces of the frames and
// datagrams that servers and peers send, file and user records in their
// network form, loopback client IDs, and the file hash and part hashes of a
// byte string.
//
//   using namespace wire;
//   const FileHashes h = hashesOf(data);              // h.file, h.parts
//   std::string rec = fileRecord(h.file, "a.bin", data.size());
//   std::string frame = frameOf(op(0x33) + u32(1) + rec + "\x00"s);
//
// The integer, string and tag forms are the unit tests' own (RecordBytes.h),
// the frame the framing tests' own (NetTestSupport.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/client/RecordBytes.h"
#include "tests/framework/NetTestSupport.h"

namespace wire {

using recordbytes::f32;
using recordbytes::intTag;
using recordbytes::specialInt;
using recordbytes::specialStr;
using recordbytes::str;
using recordbytes::strTag;
using recordbytes::u16;
using recordbytes::u32;

// The part size of the file hash: 250 blocks of 38,912 bytes.
constexpr uint32_t kPartSize = 9728000;

inline std::string op(int opcode) {
    return std::string(1, char(opcode));
}
// A whole TCP frame around a payload that begins with its opcode.
inline std::string frameOf(const std::string& payload) {
    return nettest::frame(payload);
}
// A datagram: the marker, the opcode, the body (no length field).
inline std::string datagramOf(int opcode, const std::string& body) {
    return "\xE3" + op(opcode) + body;
}

// 127.0.0.n as an IPv4 value (address bytes in memory order): a high client
// ID that reaches a listener on this machine.
constexpr uint32_t loopbackId(int n) {
    return 0x7Fu | (uint32_t(n) << 24);
}
// The dotted text of an IPv4 value.
std::string ipText(uint32_t ip);

// Little-endian readers over a byte string; out-of-range reads give 0.
uint32_t readU32(const std::string& s, size_t at);
unsigned readU16(const std::string& s, size_t at);

// The MD4 digest of bytes.
std::string md4(const std::string& bytes);
// The file hash and the part hashes as the client computes them: one digest
// per part of kPartSize bytes (size / kPartSize + 1 parts); a file of one
// part has that digest as its hash and no part hashes, a longer one the MD4
// of its part digests.
struct FileHashes {
    std::string file;
    std::vector<std::string> parts;
};
FileHashes hashesOf(const std::string& data);
// Number of parts of a file of that size.
inline uint32_t partCount(uint64_t size) {
    return uint32_t(size / kPartSize + 1);
}

// Deterministic test content: size bytes from a seed (fast, not random).
std::string patternBytes(size_t size, uint32_t seed);

// A file record in its network form: hash, six reserved zero bytes, tags
// Name and Size, then the given tags (already in their byte form) and their
// count.
std::string fileRecord(const std::string& hash, const std::string& name, uint32_t size,
                       const std::vector<std::string>& moreTags = {});
// A user record in its network form with Name, Version 61 and Port tags.
std::string userRecord(const std::string& userHash, uint32_t id, int port, const std::string& name);

// A record read back from a network form: the hash and the tags that
// matter, and the record's bytes as they came.
struct Record {
    std::string hash;
    uint32_t id = 0;  // user records: client ID
    int port = 0;     // user records: port
    std::string name;
    uint32_t size = 0;
    std::string raw;
};
// Reads a file record (fileForm) or a user record from s at *at; advances
// *at. False when the bytes do not hold a whole record.
bool readRecord(const std::string& s, size_t* at, bool fileForm, Record* out);
// A file list (u32 count, records); false when it is not whole.
bool readFileList(const std::string& s, size_t* at, std::vector<Record>* out);

}  // namespace wire
