// The MD4 message digest (RFC 1320): a 16-byte digest of any byte sequence.
// Every file, part and user hash of the client is an MD4 digest, and hashing
// is the client's hottest loop, so the block transform works on 32-bit words
// straight from the caller's bytes wherever whole blocks are available.
#pragma once

#include <cstddef>
#include <cstdint>

// The running state of one digest: the four chaining words, the number of
// bits fed so far (low word first) and the bytes of an incomplete block.
struct MD4Context {
    uint32_t state[4];
    uint32_t count[2];
    unsigned char buffer[64];
};

// Starts a new digest.
void md4Init(MD4Context* context);
// Feeds `length` bytes; any number of calls of any length give the same digest
// as one call with all the bytes.
void md4Update(MD4Context* context, const unsigned char* bytes, size_t length);
// Pads, writes the 16-byte digest and wipes the context.
void md4Final(unsigned char digest[16], MD4Context* context);

// Stand-alone helpers that print straight to standard output (not through the
// output sink): "MD4 (\"<text>\") = <32 hex digits>\n".
void md4PrintDigest(const unsigned char digest[16]);
void md4PrintString(const char* text);
// The digest of a whole file, read in blocks of 38,912 bytes; false when the
// file cannot be opened or read.
bool md4HashFile(unsigned char digest[16], const char* path);
// Prints the same line for a whole file, or "<path> can't be opened\n".
void md4PrintFile(const char* path);
