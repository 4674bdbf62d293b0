// zq_file: the one byte stream of the program. Files on disk, memory blocks,
// the console and sockets are all zq_files, so every record reader and writer
// works unchanged on any of them. Every multi-byte value is little-endian and
// moves byte by byte.
#pragma once

#include <cstdint>

// Open flags of zq_open_file.
enum {
    ZQ_READ = 1,
    ZQ_WRITE = 2,     // the file is created when missing
    ZQ_APPEND = 4,    // writes go to the end
    ZQ_TRUNCATE = 8,  // emptied when opened; replaces ZQ_APPEND
};

class zq_file {
public:
    zq_file() = default;
    zq_file(const zq_file&) = delete;
    zq_file& operator=(const zq_file&) = delete;

    // Writes out anything the stream holds back; the base does nothing.
    virtual void flush() {}
    // Up to length bytes; the count read, 0 at the end, negative on failure.
    virtual int read(void* buffer, unsigned length) = 0;
    // Up to length bytes; the count written (negative on failure).
    virtual int write(const void* buffer, unsigned length) = 0;
    // Moves to an absolute position; returns the new position.
    virtual int seek(unsigned position) = 0;
    virtual int size() = 0;
    virtual int tell() = 0;
    // A pointer to the stream's own bytes at offset, or null when the stream
    // has no such access.
    virtual void* direct_pointer(unsigned offset, unsigned length, unsigned flags);
    virtual bool release_direct_pointer(void* pointer, unsigned length);
    virtual ~zq_file() = default;

    // One read of one byte each; a missing byte raises "read_8 error",
    // "read_16 error" or "read_32 error". Least significant byte first.
    uint8_t read_8();
    uint16_t read_16();
    uint32_t read_32();
    // The 32 bits of read_32 as an IEEE 754 single.
    float read_float();
    // Reads until length bytes have arrived; a read that yields nothing
    // raises "readAll error".
    void readAll(void* buffer, unsigned length);
    // One write call each; they return write's count and raise nothing.
    int write_8(uint8_t value);
    int write_16(uint16_t value);
    int write_32(uint32_t value);
};

// Opens name (in the program's path form, see zq_native_path) and returns a
// descriptor file that the caller owns, or null. New files get mode 0666
// (the umask applies). A path that does not fit 255 bytes after conversion,
// and ZQ_TRUNCATE without ZQ_READ or ZQ_WRITE, give null.
zq_file* zq_open_file(const char* name, int flags);

struct zq_file_status;
// Opens path for reading exactly as the file system named it (no conversion
// of the program's path form: a local name may hold a backslash) and only
// when it is a regular file. The open itself never waits: a FIFO, a device
// or a socket is opened without blocking, found out on the descriptor and
// closed again. Fills status (when given) from the open descriptor, also
// when the file is refused; null when the file cannot be opened or is not a
// regular file.
zq_file* zq_open_regular_file(const char* path, zq_file_status* status = nullptr);

// Writes the platform form of path into out (at most size - 1 bytes and a
// terminator; nothing for size <= 0) and returns out. At the start of the
// path "c:/" becomes "/" and "x:" becomes "/u"; every backslash becomes '/'.
char* zq_native_path(const char* path, char* out, int size);
// As zq_native_path, but false (and an empty out) when the whole converted
// path does not fit: callers must not act on a cut path.
bool zq_native_path_fits(const char* path, char* out, int size);
