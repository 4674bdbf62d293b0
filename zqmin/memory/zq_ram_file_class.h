// The memory file: the stream interface over a block of memory that either
// has a fixed size (a packet payload, a receive buffer, a caller's text
// buffer) or grows in whole steps as it is written. Every packet and datagram
// is built and parsed in one.
//
// The file never owns its block: whoever made it (or fetched the grown block
// with get_buffer) frees it with zq_free. A growing file starts with a null
// block or one from zq_malloc, because growth reallocates it.
#pragma once

#include <cstdint>

#include "zqmin/file/zq_file.h"

class zq_ram_file_class : public zq_file {
public:
    // Position 0, size equal to capacity. A growing file is (null, 0, step);
    // grow_step 0 keeps the capacity fixed.
    zq_ram_file_class(void* buffer, uint32_t capacity, uint32_t grow_step);
    ~zq_ram_file_class() override = default;

    int read(void* buffer, unsigned length) override;
    // A fixed file cuts the write at its capacity and returns the cut count;
    // a growing one grows by whole steps ("out of memory" when it cannot).
    int write(const void* buffer, unsigned length) override;
    // Past the capacity: a growing file grows, a fixed one stops at capacity.
    int seek(unsigned position) override;
    // The high-water mark: the largest position written or sought, and at
    // least the capacity the file was set up with.
    int size() override;
    int tell() override;
    // The block plus offset; the caller stays within the capacity.
    void* direct_pointer(unsigned offset, unsigned length, unsigned flags) override;
    bool release_direct_pointer(void* pointer, unsigned length) override;
    // A new memory file over the same bytes at this file's position. It has a
    // fixed size (capacity and size of this one), so that a growth of either
    // file can never leave the other over a freed block; the caller owns it.
    virtual zq_ram_file_class* duplicate();

    // Re-initialises the file as the constructor does.
    void set_buffer(void* buffer, uint32_t capacity, uint32_t grow_step);
    // The current block (it moves when the file grows).
    void* get_buffer() const { return buffer; }
    uint32_t get_capacity() const { return capacity; }

private:
    // Grows the capacity by whole steps until it reaches at least target.
    void grow_to(uint64_t target);

    uint8_t* buffer;
    uint32_t capacity;
    uint32_t position;
    uint32_t grow_step;
    uint32_t high_water;
};
