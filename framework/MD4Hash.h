// MD4Hash: a 16-byte MD4 digest, the identity of every file, part and user of
// the network, with its 32-character hex text and the part rule by which a
// file's hash is computed: the file is cut into parts of 9,728,000 bytes (250
// blocks of 38,912), each part gets its own digest, and a file of more than one
// part is identified by the digest of its part digests. Sixteen zero bytes
// stand for "no hash known".
#pragma once

#include <functional>
#include <memory>

class LL;
class zq_file;

class MD4Hash {
public:
    static constexpr int blockSize = 38912;
    static constexpr int blocksPerPart = 250;
    static constexpr int partSize = blockSize * blocksPerPart;  // 9,728,000 bytes

    // How the reading of one part ended.
    enum class PartEnd {
        more,    // the part filled all its blocks: more data may follow
        last,    // the file ended within the part
        failed,  // a read failed: the digest is not the part's
    };

    // Sixteen zero bytes.
    MD4Hash();

    void set(const MD4Hash* other);
    bool operator==(const MD4Hash& other) const;
    bool operator!=(const MD4Hash& other) const { return !(*this == other); }

    // The 32 lower-case hex characters, two per byte in byte order, high half
    // first, terminated.
    std::unique_ptr<char[]> toString() const;
    // Takes exactly 32 hex characters of either case; anything else (another
    // length, a character that is not a hex digit) gives false and leaves the
    // digest unchanged.
    bool fromString(const char* text);

    // The file hash of the file at path, with a new MD4Hash per part appended
    // to parts (owned by the caller, who passes an empty list) when the file
    // has more than one part; a file of one part leaves the list empty. False
    // when the file cannot be opened or a read fails (the list is then left
    // empty and the digest unchanged).
    bool hashFile(const char* path, int blocksPerPart, LL* parts);
    // The same for a file already open, read from its current position.
    // keepGoing is asked before every block: when it says no, the hash ends
    // at once and the result is false (the digest unchanged, the list empty),
    // so that a caller who must stop waits for at most one block read.
    bool hashFile(zq_file* file, int blocksPerPart, LL* parts,
                  const std::function<bool()>& keepGoing);
    // This = the digest of the next part of file, whose blocks are filled
    // until full or until the end of the file. A blocksPerPart below 1 fails.
    PartEnd hashPart(zq_file* file, int blocksPerPart);
    // This = the digest of bytes [start, end) of file. False, digest
    // unchanged, when the range cannot be read whole (it reaches past the end,
    // the seek fails, or end lies before start).
    bool compute(zq_file* file, unsigned start, unsigned end);
    // The same, asking keepGoing before every block read: when it says no,
    // the result is false at once (digest unchanged), so that a caller who
    // must stop waits for at most one block read.
    bool compute(zq_file* file, unsigned start, unsigned end,
                 const std::function<bool()>& keepGoing);

    // The digest as MD4's final step produces it.
    unsigned char bytes[16];

private:
    PartEnd hashPart(zq_file* file, int blocksPerPart, unsigned char* block,
                     const std::function<bool()>* keepGoing = nullptr);
};
