/*
 * Reads and writes a caller's memory block through one shared position. capacity bounds what may
 * be written and high_water what may be read, so a block enlarged by a whole step does not show
 * its unused tail as content. write and seek call grow_to when they would pass the capacity and
 * then check it again, because growth can be refused.
 */
#include "zqmin/memory/zq_ram_file_class.h"

#include <cstring>

#include "zqmin/zq_error.h"

zq_ram_file_class::zq_ram_file_class(void* buffer, uint32_t capacity, uint32_t grow_step) {
    set_buffer(buffer, capacity, grow_step);
}

void zq_ram_file_class::set_buffer(void* block, uint32_t cap, uint32_t step) {
    buffer = static_cast<uint8_t*>(block);
    capacity = cap;
    position = 0;
    grow_step = step;
    // A block handed in counts as full, so a received packet can be read at once.
    high_water = cap;
}

// Needs a nonzero grow_step and a target not below capacity. With capacity 100 and step 64, target
// 150 takes one step to 164 and target 165 takes two to 228. Growth may move the block, so
// pointers fetched earlier go stale.
void zq_ram_file_class::grow_to(uint64_t target) {
    // 64-bit arithmetic: a size the 32-bit stream cannot describe is a
    // failed allocation, never a wrapped small capacity.
    uint64_t steps = (target - capacity + grow_step - 1) / grow_step;
    if (steps == 0)
        steps = 1;
    uint64_t grown = capacity + steps * grow_step;
    if (grown > 0xFFFFFFFFu) {
        ZQ_ERROR("out of memory");
        return;
    }
    buffer = static_cast<uint8_t*>(zq_realloc(buffer, static_cast<size_t>(grown)));
    capacity = static_cast<uint32_t>(grown);
}

int zq_ram_file_class::read(void* dst, unsigned length) {
    uint32_t left = high_water > position ? high_water - position : 0;
    uint32_t n = length < left ? length : left;
    if (n == 0)
        return 0;
    memcpy(dst, buffer + position, n);
    position += n;
    return static_cast<int>(n);
}

int zq_ram_file_class::write(const void* src, unsigned length) {
    uint32_t room = capacity > position ? capacity - position : 0;
    if (length > room) {
        if (grow_step != 0) {
            grow_to(static_cast<uint64_t>(position) + length);
            if (static_cast<uint64_t>(capacity) < static_cast<uint64_t>(position) + length) {
                return 0;  // a returning error handler refused the growth
            }
        } else {
            length = room;
        }
    }
    // Also keeps memcpy away from the null block of a file that has not grown yet.
    if (length == 0)
        return 0;
    memcpy(buffer + position, src, length);
    position += length;
    if (position > high_water)
        high_water = position;
    return static_cast<int>(length);
}

// Seeking forward extends the size: an empty file with step 64 sought to 100 gets capacity 128 and
// size 100. Seeking back leaves the size alone.
int zq_ram_file_class::seek(unsigned target) {
    if (target > capacity) {
        if (grow_step != 0) {
            grow_to(target);
            if (target > capacity)
                target = capacity;
        } else {
            target = capacity;
        }
    }
    position = target;
    if (position > high_water)
        high_water = position;
    return static_cast<int>(position);
}

int zq_ram_file_class::size() {
    return static_cast<int>(high_water);
}

int zq_ram_file_class::tell() {
    return static_cast<int>(position);
}

void* zq_ram_file_class::direct_pointer(unsigned offset, unsigned, unsigned) {
    return buffer + offset;
}

// Nothing to undo, as direct_pointer points into the block itself.
bool zq_ram_file_class::release_direct_pointer(void*, unsigned) {
    return true;
}

zq_ram_file_class* zq_ram_file_class::duplicate() {
    // Fixed size: if it could grow, a reallocation by either file would
    // leave the other over the freed block.
    uint32_t fixed = high_water > capacity ? high_water : capacity;
    auto* copy = new zq_ram_file_class(buffer, fixed, 0);
    copy->position = position;
    return copy;
}
