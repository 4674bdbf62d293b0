// FileMeta: the record of one file, whether shared from a local directory,
// sent by a server as a search result, being downloaded or describing a
// collection. In front of its tags it has the local file time, the local
// path, the MD4 file hash and one MD4 digest per part. The tags that matter
// are the special tags Name, Size, Type and Format.
//
// Disk form ("known.met", collection files, download description files):
//   u32 file time, 16-byte hash, u16 part-hash count n, n x 16 bytes, then
//   the tags in the record disk form.
// Network form (search results, published and shared-file lists):
//   16-byte hash, u32 0, u16 0, then the tags in the record network form.
// Part hashes, file time and path never travel.
#pragma once

#include <cstdint>

#include "framework/MD4Hash.h"
#include "framework/Meta.h"
#include "framework/containers/LL.h"
#include "zqmin/string/zq_str.h"

class zq_file;

class FileMeta : public Meta {
public:
    // The bytes in front of the tags in the network form.
    static constexpr int networkHeaderSize = 22;

    // No tags, empty path, zero hash, no part hashes, file time 0.
    FileMeta();
    // A full copy of other: clones of its tags, its file time, path and hash
    // and new copies of its part-hash digests. Null gives an empty record.
    explicit FileMeta(const FileMeta* other);
    // Deletes the part-hash digests, then the path and the tags.
    ~FileMeta() override;

    bool toNetwork(zq_file* file) override;
    // Reads the hash, skips the reserved fields and appends the tags read to
    // the present ones. False on malformed input; what was read stays.
    bool fromNetwork(zq_file* file) override;
    bool toDisk(zq_file* file) override;
    // Replaces file time, hash, part hashes and tags. False on malformed
    // input; what was read before the fault stays.
    bool fromDisk(zq_file* file) override;
    // The network size: the tags' size plus 22.
    int size() override;
    // Null does nothing. Otherwise the tags become clones of other's tags;
    // when other is a FileMeta, path and hash are assigned and the part
    // hashes become copies of its digests, and of another kind of record the
    // file fields stay as they are. The file time is not copied: records
    // made from another one (downloads, results) have no local file yet.
    void copy(const Meta* other) override;
    Kind kind() const override { return KIND_FILE; }

    // u16 count, then each digest's 16 bytes; false when a write fails or
    // the count does not fit 16 bits.
    bool writePartHashes(zq_file* file);
    // Deletes the present digests, then reads the count and the digests.
    // Raises the base library's error on input that ends early or a count
    // beyond what the stream holds.
    void readPartHashes(zq_file* file);
    // 2 + 16 per digest.
    int partHashesSize();
    // Deletes every part-hash digest.
    void clearPartHashes();
    // Appends a copy of digest.
    void addPartHash(const MD4Hash& digest);
    int partHashCount() { return partHashes.count(); }
    // The digest of part index, or null.
    MD4Hash* getPartHash(int index) { return static_cast<MD4Hash*>(partHashes.get(index)); }
    // The digests (MD4Hash*, owned by the record), in part order.
    LL* getPartHashes() { return &partHashes; }

    void setPath(const char* text) { path = text; }
    const char* getPath() const { return path.get(); }
    // The Name tag's text, null when absent.
    const char* getName();
    // The Size tag's value, 0 when absent.
    int getSize();
    // Sets the Name tag, added when absent.
    void setName(const char* name);
    // Whether the file time equals time, the Size tag equals size and the
    // Name tag equals name exactly (case-sensitive).
    bool matches(int size, uint32_t time, const char* name);

    // Last-modification time of the local file in seconds; 0 for records
    // that did not come from a local file.
    uint32_t fileTime = 0;
    // Full local path; empty for remote records.
    zq_str path;
    // All zero until known.
    MD4Hash hash;

private:
    // One MD4Hash per part, owned, in part order; empty for a file of one
    // part.
    LL partHashes;
};

// A name from outside made a file name that stays in its directory: no
// separators or control bytes, not empty, "." or "..", at most room bytes.
// Empty when there is no room at all.
zq_str safeBaseName(const char* name, int room);
