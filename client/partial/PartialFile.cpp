#include "client/partial/PartialFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/gaps/DLProgress.h"
#include "client/gaps/Gap.h"
#include "client/partial/PartialList.h"
#include "client/pool/PartFileNamer.h"
#include "client/settings/Preferences.h"
#include "framework/MD4Hash.h"
#include "framework/MetaTag.h"
#include "framework/MetaTagInt.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/file/zq_unix_file_class.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/zq_error.h"

namespace {

// The longest path the file layer opens.
constexpr int maxPathLength = 255;
// Room kept in front of a moved file's name for the prefixes "2_" to "99_".
constexpr int prefixRoom = 3;
// Copies across file systems go through one buffer of this size.
constexpr unsigned copyChunk = 0x10000;
// Received data is written in pieces of at most this size.
constexpr unsigned writeChunk = 0x10000;

// What is put after a file's name in the temp directory when its own name is
// one the temp directory reads as its own.
constexpr const char* keptAsideMark = ".bad";

// Whether the temp directory's start-up reads a file of this name as its
// own: a description ("*.met") or what an interrupted save left.
bool readByTempDir(const char* name) {
    return PartialList::isDescriptionName(name) || zq_is_save_temporary(name, nullptr);
}

bool fileExists(const char* path) {
    zq_file_status status;
    return zq_get_file_status(path, &status);
}

// The name of gap tag i: the byte 0x09 (start) or 0x0A (end), then i.
zq_str gapTagName(int kind, int i) {
    zq_str name;
    name.printf("%c%d", kind, i);
    return name;
}

// The index of a gap tag named byte kind and the decimal digits of an index
// below limit (no leading zeros, as written); -1 for any other name.
int gapTagIndex(const char* name, int kind, int limit) {
    if (name == nullptr || name[0] != kind || name[1] == '\0')
        return -1;
    if (name[1] == '0' && name[2] != '\0')
        return -1;
    long value = 0;
    for (const char* p = name + 1; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value >= limit)
            return -1;
    }
    return static_cast<int>(value);
}

// Whether a tag is one the client writes into a description file for its own
// state: the gap tags (named byte 0x09 or 0x0A, then the index), "part
// trans", "tempFileName", "Priority" and "state".
bool isStateTag(const MetaTag* tag) {
    const char* name = tag->getName();
    if (name == nullptr)
        return false;
    const int first = static_cast<unsigned char>(name[0]);
    if (first == ST_GAP_START || first == ST_GAP_END)
        return true;
    return name[1] == '\0' && (first == ST_PART_TRANS || first == ST_TEMP_FILE_NAME ||
                               first == ST_PRIORITY || first == ST_STATE);
}

// Removes and deletes every tag of record that test picks.
template <typename Test>
void removeTags(FileMeta* record, Test test) {
    LL* tags = record->getTags();
    std::vector<MetaTag*> picked;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(tags, &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        if (test(tag))
            picked.push_back(tag);
    }
    for (MetaTag* tag : picked) {
        tags->remove(tag);
        delete tag;
    }
}

// Whether length bytes of part hashes, one after the other, make up
// fileHash: the hash of them all is it.
bool makeUpFileHash(const void* hashes, unsigned length, const MD4Hash& fileHash) {
    zq_ram_file_class joined(const_cast<void*>(hashes), length, 0);
    MD4Hash total;
    return total.compute(&joined, 0, length) && total == fileHash;
}

bool isGapTag(const MetaTag* tag) {
    const char* name = tag->getName();
    return name != nullptr && (static_cast<unsigned char>(name[0]) == ST_GAP_START ||
                               static_cast<unsigned char>(name[0]) == ST_GAP_END);
}

// Copies source into out, counting the bytes that reached it; true when all
// of source's length did and they are on the disk.
bool copyFile(const char* source, zq_unix_file_class* out, int fd) {
    std::unique_ptr<zq_file> in(zq_open_file(source, ZQ_READ));
    if (!in)
        return false;
    const int length = in->size();
    std::unique_ptr<char[]> buffer(new char[copyChunk]);
    long long copied = 0;
    for (;;) {
        const int got = in->read(buffer.get(), copyChunk);
        if (got < 0)
            return false;
        if (got > 0) {
            // A write that falls short (a full disk) is a failed copy: the
            // source must not be deleted for a cut destination.
            if (out->write(buffer.get(), unsigned(got)) != got)
                return false;
            copied += got;
        }
        if (unsigned(got) < copyChunk)
            break;
    }
    out->flush();
    // The source is deleted next: the copy must outlive a crash first.
    return length >= 0 && copied == length && fsync(fd) == 0;
}

// What claiming a destination name came to.
enum class Claim { moved, taken, failed };

// Gives source the name destination without a window in which another file
// of that name could be replaced: a hard link never replaces a name, and
// where there can be none (another file system, or one without links) the
// copy goes into a file created exclusively. Once the data is under the new
// name, dropFirst (if any) is deleted, then the source.
Claim claimName(const char* source, const char* destination, const char* dropFirst) {
    if (link(source, destination) == 0) {
        if (dropFirst != nullptr)
            zq_delete_file(dropFirst);
        unlink(source);
        return Claim::moved;
    }
    if (errno == EEXIST)
        return Claim::taken;
    const int fd = open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Claim::taken : Claim::failed;
    bool copied;
    {
        zq_unix_file_class out(fd);
        copied = copyFile(source, &out, fd);
    }
    if (!copied) {
        // Made by this call, so it is no one else's file.
        unlink(destination);
        return Claim::failed;
    }
    if (dropFirst != nullptr)
        zq_delete_file(dropFirst);
    zq_delete_file(source);
    return Claim::moved;
}

bool computePart(zq_file* file, unsigned start, unsigned end, MD4Hash* out,
                 const std::function<bool()>& keepGoing) {
    return out->compute(file, start, end, keepGoing);
}

bool always() {
    return true;
}

}  // namespace

PartialFile::PartHasher PartialFile::partHasher = computePart;

PartialFile::PartialFile(Download* download) : download(download) {}

PartialFile::~PartialFile() {
    closeFiles();
    // A completed file stays shared from incoming after its download is
    // gone, so its record must outlive this object.
    FileMeta* shared = sharedRecord.load();
    if (shared != nullptr && ownsShared && getCompletedPath().length() == 0) {
        clientApp.sharedFiles.remove(shared);
        delete shared;
    }
}

void PartialFile::setup(FileMeta* record) {
    fileRecord.copy(record);
    zq_str path;
    path.printf("%s%c%s", preferences.getTempDir().get(), preferences.separator,
                tempFileName.get());
    fileRecord.setPath(path.get());
    size = uint32_t(record->getSize());
    numParts = int(size / uint32_t(partSize)) + 1;
    verified.setSize(numParts);
    hashesKnown = numParts == 1;
}

bool PartialFile::storedPartHash(int part, MD4Hash* out) {
    zq_lock guard(&mutex);
    const MD4Hash* stored = fileRecord.getPartHash(part);
    if (stored == nullptr)
        return false;
    out->set(stored);
    return true;
}

void PartialFile::partRange(int part, int32_t* start, int32_t* end) const {
    const int64_t first = int64_t(part) * partSize;
    const int64_t last = first + partSize;
    *start = int32_t(first < int64_t(size) ? first : int64_t(size));
    *end = int32_t(last < int64_t(size) ? last : int64_t(size));
}

bool PartialFile::create(FileMeta* record) {
    // Sizes are signed 32-bit in the formats: 0 or less is no file to fetch.
    if (record == nullptr || record->getSize() <= 0)
        return false;
    partFileNamer.newPartName(&tempFileName);
    setup(record);
    // The tags of a search result only describe the file: state tags that
    // came with it (a server's gap tags, a temp file name) would be saved
    // as this client's own and read back as such at the next start.
    removeTags(&fileRecord, isStateTag);
    append(new Gap(0, int32_t(size)));
    dataHandle = zq_open_file(fileRecord.getPath(), ZQ_READ | ZQ_WRITE | ZQ_TRUNCATE);
    if (dataHandle == nullptr)
        return false;
    diskLength = uint32_t(dataHandle->size());
    usable = true;
    return true;
}

bool PartialFile::takeGaps(FileMeta* record, int32_t fileSize) {
    // One walk finds every gap tag, so a record with many of them is read in
    // time linear in its tags.
    LL* tags = record->getTags();
    const int limit = tags->count();
    std::vector<MetaTag*> starts(size_t(limit), nullptr);
    std::vector<MetaTag*> ends(size_t(limit), nullptr);
    // Of two tags for one index the later wins: the client appends its own
    // gap tags after the file's tags, so a gap tag that came with a search
    // result into a description written before never wins over them.
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(tags, &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(value);
        int i = gapTagIndex(tag->getName(), ST_GAP_START, limit);
        if (i >= 0)
            starts[size_t(i)] = tag;
        i = gapTagIndex(tag->getName(), ST_GAP_END, limit);
        if (i >= 0)
            ends[size_t(i)] = tag;
    }
    std::vector<MetaTag*> taken;
    bool fits = true;
    for (int i = 0; i < limit && starts[size_t(i)] != nullptr; i++) {
        taken.push_back(starts[size_t(i)]);
        if (ends[size_t(i)] == nullptr)
            break;
        taken.push_back(ends[size_t(i)]);
        MetaTag* startTag = starts[size_t(i)];
        MetaTag* endTag = ends[size_t(i)];
        if (startTag->getType() != TAG_INT || endTag->getType() != TAG_INT) {
            fits = false;
            continue;
        }
        const int32_t start = *static_cast<int32_t*>(startTag->value());
        const int32_t end = *static_cast<int32_t*>(endTag->value());
        // A missing range outside the file would have data written or
        // verified where the file has none.
        if (start < 0 || start >= end || end > fileSize) {
            if (fits)
                globalUI->println(
                    "Damaged description of %s: missing range %d (%d-%d) lies "
                    "outside the file of %d bytes.",
                    tempFileName.get(), i, start, end, fileSize);
            fits = false;
            continue;
        }
        append(new Gap(start, end));
    }
    for (MetaTag* tag : taken) {
        tags->remove(tag);
        delete tag;
    }
    return fits;
}

zq_str PartialFile::dataFileNameOf(FileMeta* record) {
    const char* stored = record->getSpecialString(ST_TEMP_FILE_NAME);
    if (stored == nullptr)
        stored = record->getName();
    return safeBaseName(stored, maxPathLength - preferences.getTempDir().length() - 1);
}

int PartialFile::load(FileMeta* record) {
    if (record == nullptr)
        return loadFailed;
    // The data file's name comes from the description file: it must name a
    // file inside the temp directory.
    tempFileName = dataFileNameOf(record);
    const int32_t fileSize = record->getSize();
    if (fileSize <= 0) {
        globalUI->println("Damaged description of %s: the file size %d is no size to download.",
                          tempFileName.get(), fileSize);
        return loadFailed;
    }
    if (!takeGaps(record, fileSize)) {
        clear();
        return loadFailed;
    }
    if (download != nullptr)
        download->setPriority(record->getSpecialInt(ST_PRIORITY));
    const int result = record->getSpecialInt(ST_STATE) != 0 ? loadPaused : loadActive;
    record->removeSpecialTag(ST_STATE);
    record->removeSpecialTag(ST_TEMP_FILE_NAME);
    record->removeSpecialTag(ST_PRIORITY);
    setup(record);
    // Part hashes count as known only for a one-part file; stored ones are
    // still used for checks until a new set arrives.
    if (!fileExists(fileRecord.getPath())) {
        globalUI->println("%s not found.", fileRecord.getPath());
        return loadFailed;
    }
    dataHandle = zq_open_file(fileRecord.getPath(), ZQ_READ | ZQ_WRITE);
    if (dataHandle == nullptr) {
        globalUI->println("%s Couldn't be opened.", fileRecord.getPath());
        return loadFailed;
    }
    diskLength = uint32_t(dataHandle->size());
    transferred = uint32_t(fileRecord.getSpecialInt(ST_PART_TRANS));
    fileRecord.removeSpecialTag(ST_PART_TRANS);
    usable = true;
    return result;
}

bool PartialFile::write(zq_file* stream, int32_t* outStart, int32_t* outEnd,
                        std::vector<int>* lostParts) {
    const uint32_t start = stream->read_32();
    const uint32_t end = stream->read_32();
    // The range comes from a peer: it must lie in the file and the message
    // must carry all of its bytes.
    const int left = stream->size() - stream->tell();
    if (end <= start || start > size || end > size || dataHandle == nullptr || left < 0 ||
        uint32_t(left) < end - start) {
        globalUI->debug("Crazy packet\n");
        return true;
    }
    // Only bytes that are still missing are written: a range that was
    // already received (and perhaps verified) is never overwritten by a
    // later, possibly different, copy from another peer.
    std::vector<Gap> pieces;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        const Gap* gap = static_cast<const Gap*>(value);
        const uint32_t from = std::max(start, uint32_t(gap->start));
        const uint32_t to = std::min(end, uint32_t(gap->end));
        if (from < to)
            pieces.emplace_back(int32_t(from), int32_t(to));
    }
    unlock();
    const int dataStart = stream->tell();
    unsigned expected = 0;
    unsigned written = 0;
    std::unique_ptr<char[]> buffer;
    for (const Gap& piece : pieces) {
        const unsigned length = unsigned(piece.end - piece.start);
        expected += length;
        if (stream->seek(unsigned(dataStart) + unsigned(piece.start) - start) !=
                dataStart + piece.start - int(start) ||
            dataHandle->seek(unsigned(piece.start)) != piece.start)
            break;
        // A received frame's payload is written from where it lies, in one
        // write; other streams go through a buffer.
        const unsigned offset = unsigned(dataStart) + unsigned(piece.start) - start;
        const char* direct = static_cast<const char*>(stream->direct_pointer(offset, length, 0));
        unsigned done = 0;
        while (direct != nullptr && done < length) {
            const int put = dataHandle->write(direct + done, length - done);
            if (put <= 0)
                break;
            done += unsigned(put);
        }
        if (direct == nullptr && !buffer)
            buffer.reset(new char[writeChunk]);
        while (direct == nullptr && done < length) {
            const unsigned chunk = length - done < writeChunk ? length - done : writeChunk;
            stream->readAll(buffer.get(), chunk);
            const int put = dataHandle->write(buffer.get(), chunk);
            if (put > 0)
                done += unsigned(put);
            if (put != int(chunk))
                break;
        }
        written += done;
        if (done < length)
            break;
    }
    if (written < expected) {
        // Bytes that never reached the disk stay missing: counting them as
        // received would pass a hole off as data.
        globalUI->print("Not all written(%d,%d)", int(written), int(expected));
        return !isEmpty();
    }
    if (pieces.empty())
        return !isEmpty();
    transferred += expected;
    // The bytes count as present before the parts are checked, so that a
    // part that fails takes its have-mark back after this, not before.
    DLProgress* progress = download != nullptr ? download->getProgress() : nullptr;
    for (const Gap& piece : pieces) {
        if (uint32_t(piece.end) > diskLength)
            diskLength = uint32_t(piece.end);
        fill(piece.start, piece.end);
        if (progress != nullptr)
            progress->markHave(piece.start, piece.end);
    }
    *outStart = int32_t(start);
    *outEnd = int32_t(end);
    // Only the parts this range touches can have been finished by it; after
    // a new set of part hashes every part is checked once.
    if (checkAllParts.exchange(false))
        verifyPartsIn(0, numParts - 1, lostParts);
    else
        verifyPartsIn(int(start / uint32_t(partSize)), int((end - 1) / uint32_t(partSize)),
                      lostParts);
    return !isEmpty();
}

bool PartialFile::cutsGap(uint32_t start, uint32_t end) {
    lock();
    bool cuts = false;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        const Gap* gap = static_cast<const Gap*>(value);
        if (gap->start >= 0 && uint32_t(gap->start) < start && end < uint32_t(gap->end)) {
            cuts = true;
            break;
        }
    }
    unlock();
    return cuts;
}

void PartialFile::partLost(int part, std::vector<int>* lostParts) {
    int32_t start, end;
    partRange(part, &start, &end);
    // The count drops by what this part really held: its length (shorter
    // for the last part) less what of it was still missing.
    int64_t present = int64_t(end) - start;
    lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(getList(), &cursor)) {
        const Gap* gap = static_cast<const Gap*>(value);
        const int64_t from = std::max<int64_t>(start, gap->start);
        const int64_t to = std::min<int64_t>(end, gap->end);
        if (from < to)
            present -= to - from;
    }
    unlock();
    const uint32_t had = transferred.load();
    const uint32_t drop = present > 0 ? uint32_t(present) : 0;
    transferred = had > drop ? had - drop : 0;
    if (start < end)
        addGap(start, end);
    DLProgress* progress = download != nullptr ? download->getProgress() : nullptr;
    if (progress != nullptr)
        progress->unmarkHave(start, end);
    if (lostParts != nullptr)
        lostParts->push_back(part);
}

void PartialFile::takeVerdict(const PartVerdict& verdict, std::vector<int>* lostParts) {
    if (!verdict.read) {
        globalUI->println("ERROR file couldn't be hashed: %s ", getName());
        globalUI->println("Please close the plodwell and run scandisk.");
        partLost(verdict.part, lostParts);
    } else if (verdict.matched) {
        verified.set(verdict.part, true);
    } else {
        globalUI->println("%s %s %s %d", languageText(STRINGS_CORRUPTION_FOUND), getName(),
                          languageText(STRINGS_AT), verdict.part);
        partLost(verdict.part, lostParts);
    }
}

bool PartialFile::verifyParts(std::vector<int>* lostParts) {
    return verifyPartsIn(0, numParts - 1, lostParts);
}

bool PartialFile::verifyPartsIn(int firstPart, int lastPart, std::vector<int>* lostParts) {
    // A one-part file is checked only as a whole, by complete.
    if (numParts == 1)
        return true;
    bool anyVerified = false;
    for (int i = std::max(firstPart, 0); i <= lastPart && i < numParts; i++) {
        if (verified.get(i))
            continue;
        int32_t start, end;
        partRange(i, &start, &end);
        // Parts still missing bytes are passed over first: this runs after
        // every write, and the hash lookup walks the list of part hashes.
        if (overlaps(start, end))
            continue;
        MD4Hash expected;
        if (!storedPartHash(i, &expected))
            continue;
        MD4Hash actual;
        const bool read = dataHandle != nullptr && (dataHandle->flush(), true) &&
                          partHasher(dataHandle, unsigned(start), unsigned(end), &actual, always);
        const PartVerdict verdict{i, read, read && actual == expected};
        takeVerdict(verdict, lostParts);
        if (!read)
            return false;
        anyVerified = anyVerified || verdict.matched;
    }
    if (anyVerified) {
        makeShared();
        // A crash from here on loses at most what arrives after this part.
        saveDescription(download);
    }
    return true;
}

bool PartialFile::checkParts(std::vector<PartVerdict>* verdicts,
                             const std::function<bool()>& keepGoing) {
    verdicts->clear();
    if (numParts == 1 || !usable)
        return true;
    // A handle of its own: the download may close its data handle (the
    // client stopping) while this reads.
    std::unique_ptr<zq_file> file(zq_open_file(fileRecord.getPath(), ZQ_READ));
    for (int i = 0; i < numParts; i++) {
        if (verified.get(i))
            continue;
        int32_t start, end;
        partRange(i, &start, &end);
        MD4Hash expected;
        if (!storedPartHash(i, &expected))
            continue;
        if (overlaps(start, end))
            continue;
        // A stop does not wait for the rest of a large file: a read cut
        // short is no verdict on its part.
        if (!keepGoing())
            return false;
        MD4Hash actual;
        const bool read =
            file && partHasher(file.get(), unsigned(start), unsigned(end), &actual, keepGoing);
        if (!read && !keepGoing())
            return false;
        verdicts->push_back(PartVerdict{i, read, read && actual == expected});
        if (!read)
            break;
    }
    return true;
}

bool PartialFile::applyCheck(const std::vector<PartVerdict>& verdicts) {
    bool ok = true;
    bool anyVerified = false;
    for (const PartVerdict& verdict : verdicts) {
        takeVerdict(verdict, nullptr);
        if (!verdict.read) {
            ok = false;
            break;
        }
        anyVerified = anyVerified || verdict.matched;
    }
    if (anyVerified)
        makeShared();
    if (!verdicts.empty())
        saveDescription(download);
    return ok;
}

void PartialFile::gotPartHashes(zq_file* stream) {
    if (hashesKnown)
        return;
    const unsigned count = stream->read_16();
    const int left = stream->size() - stream->tell();
    // The answer comes from a peer: only a full set that makes up the file
    // hash is taken, or one wrong hash would fail a good part for ever.
    if (left < 0 || unsigned(left) < count * 16u || int(count) != numParts) {
        globalUI->debug("Part hashes of %s refused: %u hashes for %d parts\n", getName(), count,
                        numParts);
        return;
    }
    std::unique_ptr<unsigned char[]> all(new unsigned char[count * 16u]);
    stream->readAll(all.get(), count * 16u);
    if (!makeUpFileHash(all.get(), count * 16u, fileRecord.hash)) {
        globalUI->debug("Part hashes of %s refused: they do not make up the file hash\n",
                        getName());
        return;
    }
    zq_lock guard(&mutex);
    fileRecord.clearPartHashes();
    for (unsigned i = 0; i < count; i++) {
        MD4Hash digest;
        std::memcpy(digest.bytes, all.get() + 16 * i, 16);
        fileRecord.addPartHash(digest);
    }
    hashesKnown = true;
    checkAllParts = true;
}

bool PartialFile::hasNeededPart(const BoolArray* map) {
    if (map == nullptr || map->size() != numParts)
        return false;
    for (int i = 0; i < numParts; i++) {
        if (!verified.get(i) && map->get(i))
            return true;
    }
    return false;
}

int PartialFile::readForUpload(void* buffer, int32_t start, int32_t end) {
    const int now = state.load();
    if (now == stateClosed)
        return readClosed;
    if (now == stateCorrupted)
        return readCorrupted;
    // The range comes from a peer: it must lie in the file, all of it there.
    if (start < 0 || end <= start || uint32_t(end) > size || overlaps(start, end))
        return readMissing;
    zq_lock guard(&mutex);
    if (readHandle == nullptr) {
        readHandle = zq_open_file(fileRecord.getPath(), ZQ_READ);
        if (readHandle == nullptr)
            return readMissing;
    }
    if (readHandle->seek(unsigned(start)) != start)
        return readMissing;
    char* out = static_cast<char*>(buffer);
    int wanted = end - start;
    while (wanted > 0) {
        const int got = readHandle->read(out, unsigned(wanted));
        if (got <= 0)
            return readMissing;
        out += got;
        wanted -= got;
    }
    return readDone;
}

bool PartialFile::complete(std::vector<int>* damaged) {
    closeFiles();
    MD4Hash computed;
    LL parts;
    const bool hashed = computed.hashFile(fileRecord.getPath(), MD4Hash::blocksPerPart, &parts);
    std::vector<MD4Hash> partDigests;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&parts, &cursor)) {
        partDigests.push_back(*static_cast<MD4Hash*>(value));
        delete static_cast<MD4Hash*>(value);
    }
    parts.clear();
    // The description goes only with the download: once the data has its
    // final name, or is gone. Until then the next start resumes from it.
    zq_str description;
    description.printf("%s.met", fileRecord.getPath());
    // A file that could not be read was never compared: it is not complete,
    // and not the zero hash of nothing either.
    if (hashed && computed == fileRecord.hash) {
        zq_str destination;
        moveFile(fileRecord.getPath(), getName(), preferences.getIncomingDir().get(), &destination,
                 description.get());
        makeShared();
        {
            zq_lock guard(&mutex);
            completedPath = destination;
        }
        if (FileMeta* shared = sharedRecord.load()) {
            zq_file_status status;
            const bool stated = zq_get_file_status(destination.get(), &status);
            // Uploads copy the shared record's path under the shared list's
            // lock: they see the old path-less record or the finished file,
            // never a path being written.
            clientApp.sharedFiles.lock();
            shared->setPath(destination.get());
            if (stated)
                shared->fileTime = uint32_t(status.modified);
            clientApp.sharedFiles.unlock();
        }
        state = stateClosed;
        return true;
    }
    globalUI->println("%s: %s", languageText(STRINGS_CORRUPTED_DOWNLOAD), getName());
    if (!hashed) {
        // Unreadable now is not proven corrupt: the data and its description
        // stay where they are, and the next start resumes from them.
        if (FileMeta* shared = sharedRecord.load())
            clientApp.sharedFiles.remove(shared);
        state = stateCorrupted;
        return false;
    }
    // Read whole and wrong: the data stays in the temp directory with its
    // description, and the parts found damaged are to be fetched again.
    // Uploads stop reading it until they are missing.
    state = stateCorrupted;
    if (damaged != nullptr)
        *damaged = damagedParts(partDigests);
    return false;
}

std::vector<int> PartialFile::damagedParts(const std::vector<MD4Hash>& digests) {
    std::vector<int> damaged;
    // A part hash is trusted only as one of a set that makes up the file
    // hash: a set read back from a description was never checked here.
    bool trusted = numParts > 1;
    std::vector<MD4Hash> stored;
    {
        zq_lock guard(&mutex);
        for (int i = 0; trusted && i < numParts; i++) {
            const MD4Hash* hash = fileRecord.getPartHash(i);
            if (hash == nullptr)
                trusted = false;
            else
                stored.push_back(*hash);
        }
    }
    if (trusted) {
        std::string joined;
        for (const MD4Hash& hash : stored)
            joined.append(reinterpret_cast<const char*>(hash.bytes), sizeof hash.bytes);
        trusted = makeUpFileHash(joined.data(), unsigned(joined.size()), fileRecord.hash);
    }
    for (int i = 0; i < numParts; i++) {
        // Without a trusted hash no part can be told good: a one-part file,
        // or a file that finished before any source gave its part hashes.
        const bool good =
            trusted && size_t(i) < digests.size() && digests[size_t(i)] == stored[size_t(i)];
        if (!good)
            damaged.push_back(i);
    }
    // Every part matching while the whole does not cannot be told apart:
    // all of it is fetched again.
    if (damaged.empty()) {
        for (int i = 0; i < numParts; i++)
            damaged.push_back(i);
    }
    return damaged;
}

bool PartialFile::missingAgain(const std::vector<int>& parts, std::vector<int>* lostParts) {
    zq_file* reopened = zq_open_file(fileRecord.getPath(), ZQ_READ | ZQ_WRITE);
    if (reopened == nullptr) {
        // The download ends here, its data and description left for the
        // next start: nothing is served from it meanwhile.
        globalUI->println("%s Couldn't be opened.", fileRecord.getPath());
        if (FileMeta* shared = sharedRecord.load())
            clientApp.sharedFiles.remove(shared);
        return false;
    }
    {
        zq_lock guard(&mutex);
        delete dataHandle;
        dataHandle = reopened;
    }
    diskLength = std::max(diskLength, uint32_t(reopened->size()));
    for (int part : parts) {
        if (part < 0 || part >= numParts)
            continue;
        verified.set(part, false);
        int32_t start, end;
        partRange(part, &start, &end);
        // The empty last part of a file of whole parts holds nothing to fetch.
        if (start < end)
            partLost(part, lostParts);
    }
    state = stateOpen;
    return true;
}

void PartialFile::cancel() {
    state = stateCorrupted;
    closeFiles();
    zq_delete_file(fileRecord.getPath());
    zq_str description;
    description.printf("%s.met", fileRecord.getPath());
    zq_delete_file(description.get());
    if (FileMeta* shared = sharedRecord.load())
        clientApp.sharedFiles.remove(shared);
}

FileMeta* PartialFile::makeDescription(Download* owner) {
    // A file that never loaded keeps the description it was refused for:
    // writing this empty state over it would lose what it held. A download
    // that is done or cancelled has no description any more: writing one
    // would bring it back at the next start.
    if (!usable || state.load() != stateOpen ||
        (owner != nullptr && (owner->isDone() || owner->isCancelled())))
        return nullptr;
    FileMeta* record;
    {
        zq_lock guard(&mutex);
        record = new FileMeta(&fileRecord);
    }
    int value = int(transferred.load());
    record->setSpecialTag(ST_PART_TRANS, &value);
    record->setSpecialTag(ST_TEMP_FILE_NAME, tempFileName.get());
    value = owner != nullptr ? owner->getPriority() : 1;
    record->setSpecialTag(ST_PRIORITY, &value);
    value = owner != nullptr && owner->isPaused() ? 1 : 0;
    record->setSpecialTag(ST_STATE, &value);
    // Only the gaps written here describe what is missing; a gap tag left in
    // the record (by a description written before) is not saved again.
    removeTags(record, isGapTag);
    lock();
    int i = 0;
    LLNode* cursor = nullptr;
    while (void* gapValue = LL::iterate(getList(), &cursor)) {
        Gap* gap = static_cast<Gap*>(gapValue);
        zq_str startName = gapTagName(ST_GAP_START, i);
        zq_str endName = gapTagName(ST_GAP_END, i);
        record->addTag(new MetaTagInt(startName.get(), &gap->start));
        record->addTag(new MetaTagInt(endName.get(), &gap->end));
        i++;
    }
    unlock();
    return record;
}

void PartialFile::addToPartialList(Download* owner) {
    if (FileMeta* record = makeDescription(owner))
        clientApp.partialList.add(record);
}

bool PartialFile::saveDescription(Download* owner) {
    std::unique_ptr<FileMeta> record(makeDescription(owner));
    if (!record)
        return false;
    return PartialList::saveDescription(preferences.getTempDir().get(), record.get());
}

void PartialFile::makeShared() {
    // The record an earlier run shared for this unfinished file (kept in the
    // known list without a path) is shared again: a second record of one
    // hash would be refused by the known list, and once the file completed
    // nobody would free it.
    FileMeta* known = clientApp.knownFiles.find(fileRecord.hash);
    if (known != nullptr && known->getPath() != nullptr && known->getPath()[0] != '\0')
        known = nullptr;
    FileMeta* made;
    {
        // Once, whichever thread comes first (the socket loop verifying a
        // part, the hashing thread, the completion): the record is whole
        // before other threads can see the pointer.
        zq_lock guard(&mutex);
        if (sharedRecord.load() != nullptr)
            return;
        if (known != nullptr) {
            made = known;
        } else {
            made = new FileMeta(&fileRecord);
            // A record without a path stands for a partial file.
            made->setPath("");
        }
        sharedRecord = made;
    }
    if (known != nullptr) {
        ownsShared = false;
        clientApp.sharedFiles.lock();
        const bool shared = clientApp.sharedFiles.getList()->LL::contains(known);
        clientApp.sharedFiles.unlock();
        if (!shared)
            clientApp.addShared(known);
        return;
    }
    clientApp.addShared(made);
    // The known-file list frees the records it holds; one it did not take
    // (a record of that hash was known already) stays this object's.
    clientApp.knownFiles.lock();
    ownsShared = !clientApp.knownFiles.getList()->LL::contains(made);
    clientApp.knownFiles.unlock();
}

void PartialFile::share() {
    if (FileMeta* shared = sharedRecord.load())
        clientApp.sharedFiles.add(shared);
}

void PartialFile::closeFiles() {
    zq_file* data;
    zq_file* read = nullptr;
    {
        zq_lock guard(&mutex);
        // Completion and exit may both close: the handle is taken out once.
        data = dataHandle;
        dataHandle = nullptr;
        if (readHandle != nullptr) {
            state = stateClosed;
            read = readHandle;
            readHandle = nullptr;
        }
    }
    delete data;
    delete read;
}

const char* PartialFile::getName() {
    const char* name = fileRecord.getName();
    return name != nullptr ? name : "";
}

void PartialFile::getHash(MD4Hash* out) {
    out->set(&fileRecord.hash);
}

zq_str PartialFile::getCompletedPath() {
    zq_lock guard(&mutex);
    return completedPath.is_unset() ? zq_str("") : completedPath;
}

FileMeta* PartialFile::getFileMeta() {
    return &fileRecord;
}

void PartialFile::moveFile(const char* source, const char* name, const char* directory,
                           zq_str* dest, const char* dropFirst) {
    const int room = maxPathLength - int(std::strlen(directory)) - 1 - prefixRoom;
    zq_str safe = safeBaseName(name, room);
    if (std::strcmp(directory, preferences.getTempDir().get()) == 0 && readByTempDir(safe.get())) {
        // A file kept in the temp directory (a corrupt download) under a
        // name its loader reads as a description, or its sweep takes for a
        // save's leftover, would be resumed or deleted at the next start:
        // the name comes from outside, so it is kept with ".bad" after it.
        const int keep = std::min(safe.length(), room - int(std::strlen(keptAsideMark)));
        zq_str aside;
        aside.printf("%s%s", zq_str(safe.get(), keep > 0 ? keep : 0).get(), keptAsideMark);
        safe = aside;
    }
    const char separator = preferences.separator;
    char from[maxPathLength + 1];
    dest->printf("%s%c", directory, separator);
    if (safe.length() > 0 && zq_native_path_fits(source, from, sizeof from)) {
        // Every name up to "99_" taken: the file stays where it is rather
        // than replace one of them.
        for (unsigned n = 1; n <= 99; n++) {
            if (n == 1)
                dest->printf("%s%c%s", directory, separator, safe.get());
            else
                dest->printf("%s%c%u_%s", directory, separator, n, safe.get());
            char to[maxPathLength + 1];
            if (!zq_native_path_fits(dest->get(), to, sizeof to))
                break;
            const Claim claim = claimName(from, to, dropFirst);
            if (claim == Claim::moved)
                return;
            if (claim == Claim::failed)
                break;
        }
    }
    globalUI->println("%s %s %s", source, languageText(STRINGS_COULDNT_BE_MOVED), dest->get());
    *dest = source;
}
