// PartialFile: the on-disk side of one download. It owns the numbered data
// file in the temp directory ("%u.part"), which receives the file's bytes at
// their own offsets; its missing ranges are its GapList. Each finished part is
// checked against its MD4 part hash (a bad part is missing again), verified
// parts are shared to other clients, and a file with nothing missing is
// checked whole and moved into the incoming directory.
//
// Reference counted: the download holds one reference and every upload that
// reads from the unfinished file another; the last release closes the files.
//
// Locking: writes, verification and completion run under the download's
// lock; the missing ranges have their own lock (GapList); this object's lock
// guards the read handle of uploads and the state they read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/files/FileMeta.h"
#include "client/gaps/GapList.h"
#include "framework/containers/BoolArray.h"
#include "framework/containers/RefCounter.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_mutex.h"

class Download;
class MD4Hash;
class zq_file;

class PartialFile : public RefCounter, public GapList {
public:
    static constexpr int32_t partSize = MD4Hash::partSize;

    // The states uploads read.
    enum {
        stateOpen = 0,       // downloading
        stateClosed = 1,     // completed, or closed while an upload read it
        stateCorrupted = 2,  // failed its whole-file check, or cancelled
    };

    // Results of load.
    enum {
        loadFailed = 0,
        loadActive = 1,
        loadPaused = 2,
    };

    // Results of readForUpload.
    enum {
        readDone = 0,
        readClosed = 1,
        readCorrupted = 2,
        readMissing = 3,
    };

    // Empty: no files, state open, nothing transferred, not shared. The
    // download is not owned and may be null.
    explicit PartialFile(Download* download);
    // Closes the files.
    ~PartialFile() override;

    // A new data file for a new download of record (a search result): one gap
    // over the whole file. False when the size is not a downloadable one or
    // the data file cannot be created.
    bool create(FileMeta* record);
    // Resumes from a description record (its gap and state tags are taken
    // out of it): loadActive, loadPaused, or loadFailed with a line printed
    // (data file missing or unopenable, or a description that does not fit
    // the file). The data file is never touched by a failed load.
    int load(FileMeta* record);
    // One part-data payload: stream positioned at its u32 start and u32 end,
    // followed by the bytes. Fills the range, marks the bytes written present
    // in the download's progress, then verifies the finished parts the range
    // touches (every part after new part hashes), and gives the range written
    // in outStart and outEnd (untouched when nothing was written). The parts
    // that failed their check are added to lostParts when it is given. True
    // while some range is still missing.
    bool write(zq_file* stream, int32_t* outStart, int32_t* outEnd,
               std::vector<int>* lostParts = nullptr);
    // Checks every finished part not yet verified against its part hash; a
    // bad part is missing again (added to lostParts when given). False when
    // a part could not be read. Once a part is verified the description file
    // is written again.
    bool verifyParts(std::vector<int>* lostParts = nullptr);
    // Whether writing [start, end) would cut a missing range in two (the
    // range lies strictly inside one gap, touching neither of its ends).
    bool cutsGap(uint32_t start, uint32_t end);
    // Copies the stored hash of part into out, under the lock; false while
    // the part has none.
    bool storedPartHash(int part, MD4Hash* out);
    // [start, end) of part i.
    void partRange(int part, int32_t* start, int32_t* end) const;

    // The outcome of reading one part of a resumed file.
    struct PartVerdict {
        int part;
        bool read;     // false: the part could not be read
        bool matched;  // the part matched its part hash
    };
    // The check of a resumed file, first half: reads and hashes every
    // finished part not yet verified, through a handle of its own, so that no
    // lock of the download is held while the file is read, and gives a
    // verdict per part in verdicts. Stops at the first part that cannot be
    // read. keepGoing is asked before every block read: when it says no
    // (the client is stopping), the check ends at once and the result is
    // false, its verdicts are to be dropped and nothing of the file has
    // changed.
    bool checkParts(std::vector<PartVerdict>* verdicts, const std::function<bool()>& keepGoing);
    // Second half, under the download's lock: parts that matched are
    // verified, the others are missing again, and the description file is
    // written again. False when a part could not be read.
    bool applyCheck(const std::vector<PartVerdict>& verdicts);
    // How a part's range is hashed, asking keepGoing before every block
    // read; tests put a slow one of their own.
    using PartHasher = bool (*)(zq_file* file, unsigned start, unsigned end, MD4Hash* out,
                                const std::function<bool()>& keepGoing);
    static PartHasher partHasher;
    // A part-hash answer (u16 count, count hashes), taken once: only when it
    // has one hash per part and they make up the file hash.
    void gotPartHashes(zq_file* stream);
    // Whether a source with this part map has a part not verified here; false
    // for a map of another bit count.
    bool hasNeededPart(const BoolArray* map);
    // Reads [start, end) of the unfinished file for an upload: readDone, or
    // readClosed, readCorrupted, readMissing (not all there, or unreadable).
    int readForUpload(void* buffer, int32_t start, int32_t end);
    // The whole-file check and the move into the incoming directory; true
    // when the file matched its hash. A file read whole that does not match
    // keeps its data and its description in the temp directory: the parts
    // that must be fetched again are given in damaged (never empty then;
    // those that fail their part hash, or every part where no set of part
    // hashes that makes up the file hash is known). A file that cannot be
    // read is left as it is, with damaged untouched.
    bool complete(std::vector<int>* damaged = nullptr);
    // After a complete that found parts damaged, under the download's lock:
    // opens the data file again and makes each part missing the way a part
    // that fails its check is (added to lostParts). False, with a line, when
    // the data file cannot be opened again: the file is unshared and
    // nothing else changes.
    bool missingAgain(const std::vector<int>& parts, std::vector<int>* lostParts);
    // Deletes the data file and the description file and unshares the file.
    void cancel();
    // The description record: the file record with its state tags and one
    // tag pair per missing range (the caller owns it). Null for a file that
    // never loaded and for a download that is done or cancelled: those are
    // never described again.
    FileMeta* makeDescription(Download* download);
    // Adds the description record to the client's list of partial records.
    void addToPartialList(Download* download);
    // Writes the description file now, replaced whole or not at all (the
    // caller holds the download's lock); false when none was written (with
    // the save's error line when writing failed).
    bool saveDescription(Download* download);
    // Once: shares a path-less copy of the file record (a partial file).
    void makeShared();
    // Puts the shared record back into the shared-file list.
    void share();
    // Closes the data file and any read handle of uploads.
    void closeFiles();

    const char* getName();
    void getHash(MD4Hash* out);
    // The download's record; its size is 0 before create or load.
    FileMeta* getFileMeta();
    // The download this file belongs to (may be null).
    Download* getDownload() { return download; }
    int getNumParts() const { return numParts; }

    int getState() const { return state.load(); }
    uint32_t getTransferred() const { return transferred.load(); }
    // The data file's length on disk.
    uint32_t getDiskLength() const { return diskLength; }
    const char* getTempFileName() const { return tempFileName.get(); }
    // The record shared for this file, or null. Set once, by whichever
    // thread verifies a first part or completes the file, and read by others.
    FileMeta* getSharedRecord() { return sharedRecord.load(); }
    bool isVerified(int part) const { return verified.get(part); }
    bool partHashesKnown() const { return hashesKnown.load(); }
    // Where complete moved the finished file; empty until it has. Uploads
    // read it from the socket-loop thread while the completion thread sets it.
    zq_str getCompletedPath() ZQ_EXCLUDES(mutex);

    // The name in the temp directory of the data file a description record
    // names: its temp file name (else its file name) made a safe file name.
    static zq_str dataFileNameOf(FileMeta* record);

    // Moves source into directory under name made a safe file name,
    // prefixed "2_" to "99_" when that name is taken; across file systems by
    // copying. A name that exists is never replaced, not even by a file that
    // takes it meanwhile. dest is the path the file now has (source when it
    // failed). dropFirst, when given, is deleted once the data is under its
    // new name and before the source goes.
    static void moveFile(const char* source, const char* name, const char* directory, zq_str* dest,
                         const char* dropFirst = nullptr);

private:
    // Shared by create and load: takes record as the file record.
    void setup(FileMeta* record);
    // Checks the unverified parts first to last (inclusive).
    bool verifyPartsIn(int first, int last, std::vector<int>* lostParts);
    // A part that failed: missing again and no longer counted as had.
    void partLost(int part, std::vector<int>* lostParts);
    // Takes one part's verdict: a part that matched is verified; one that
    // did not, or could not be read, is lost (added to lostParts when given),
    // with a line saying which.
    void takeVerdict(const PartVerdict& verdict, std::vector<int>* lostParts);
    // The parts of a file that failed its whole-file check whose data
    // differs from their part hash, given the digests of its parts as read.
    std::vector<int> damagedParts(const std::vector<MD4Hash>& digests);
    // Takes the gap tags out of record; false when one is no range of the file.
    bool takeGaps(FileMeta* record, int32_t size);

    // Guards the file record's part hashes and its copies, the upload read
    // handle, the completed path, the closing of the data handle and the
    // making of the shared record: uploads read them on the socket-loop
    // thread while the download and its completion change them. Taken after
    // the owning download's lock, and never held across a whole-file read.
    // A leaf: nothing else is locked while it is held.
    zq_mutex mutex;
    zq_str tempFileName;
    // Opened on the first upload read; guarded by mutex.
    zq_file* readHandle ZQ_GUARDED_BY(mutex) = nullptr;
    zq_str completedPath ZQ_GUARDED_BY(mutex);
    // Closed once, by whichever of completion and exit comes first: taken
    // out under mutex before it is deleted.
    zq_file* dataHandle = nullptr;
    int numParts = 0;
    std::atomic<int> state{stateOpen};
    FileMeta fileRecord;
    // Made once under mutex; read without it by the threads that share,
    // unshare or serve the file.
    std::atomic<FileMeta*> sharedRecord{nullptr};
    // Whether sharedRecord is this object's to free (the known-file list did
    // not take it).
    std::atomic<bool> ownsShared{false};
    BoolArray verified;
    Download* download;
    uint32_t diskLength = 0;
    uint32_t size = 0;
    // Written by the thread that writes or verifies, read by the pool's
    // save.
    std::atomic<uint32_t> transferred{0};
    // The part hashes of fileRecord change under mutex (a peer's answer on
    // the socket-loop thread) while the hashing thread verifies and the
    // pool's save copies the record.
    std::atomic<bool> hashesKnown{false};
    // Set when a new set of part hashes is taken: the next write checks every
    // part, not only those it touches.
    std::atomic<bool> checkAllParts{true};
    // Set once create or load has opened the data file.
    bool usable = false;
};
