// A read/write buffer in front of any other stream, so that record files on
// disk cost one system call per buffer instead of one per byte.
#pragma once

#include <cstdint>

#include "zqmin/file/zq_file.h"

class zq_buffered_file_class : public zq_file {
public:
    // Takes ownership of inner; an empty window at start_position, read mode.
    zq_buffered_file_class(zq_file* inner, uint32_t buffer_size, uint32_t start_position);
    // Flushes, destroys inner, frees the buffer.
    ~zq_buffered_file_class() override;

    // Writes out bytes waiting in the window. A failed or short inner write
    // is remembered (failed()); the bytes that did not reach inner are dropped.
    void flush() override;
    int read(void* buffer, unsigned length) override;
    // Returns the count taken into the buffer; when a write-out of the window
    // fails during the call, the count stops at the bytes that were safe.
    int write(const void* buffer, unsigned length) override;
    int seek(unsigned position) override;
    // The inner stream's size (bytes still waiting in the window not counted).
    int size() override;
    int tell() override;
    void* direct_pointer(unsigned offset, unsigned length, unsigned flags) override;
    bool release_direct_pointer(void* pointer, unsigned length) override;

    // True once any write-out to inner fell short; stays set.
    bool failed() const { return write_failed; }

private:
    // Writes the window [start, end) to inner and empties it; false when the
    // inner stream took fewer bytes.
    bool write_window();

    zq_file* inner;
    uint8_t* buffer;
    uint32_t buffer_size;
    uint32_t window_start;
    uint32_t window_end;
    uint32_t position;
    bool write_mode;
    bool write_failed;
};
