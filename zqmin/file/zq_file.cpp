/*
 * Builds the fixed-width reads and writes on the read and write of the derived stream. Shifts
 * assemble the values, so the result does not depend on the machine's byte order. The returns
 * after ZQ_ERROR count when a replaced handler returns instead of throwing: the caller then gets
 * 0, or a buffer filled only in part.
 */
#include "zqmin/file/zq_file.h"

#include <cstring>

#include "zqmin/zq_error.h"

void* zq_file::direct_pointer(unsigned, unsigned, unsigned) {
    return nullptr;
}

bool zq_file::release_direct_pointer(void*, unsigned) {
    return false;
}

uint8_t zq_file::read_8() {
    uint8_t b = 0;
    if (read(&b, 1) != 1) {
        ZQ_ERROR("read_8 error");
        return 0;
    }
    return b;
}

uint16_t zq_file::read_16() {
    uint8_t b[2] = {0, 0};
    for (auto& x : b) {
        if (read(&x, 1) != 1) {
            ZQ_ERROR("read_16 error");
            return 0;
        }
    }
    // Bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t zq_file::read_32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (read(&b, 1) != 1) {
            ZQ_ERROR("read_32 error");
            return 0;
        }
        // Widened to unsigned first, so the last byte, shifted by 24, cannot run into an int's
        // sign bit.
        value |= static_cast<uint32_t>(b) << (8 * i);
    }
    return value;
}

float zq_file::read_float() {
    uint32_t bits = read_32();
    float f;
    // Copies the bit pattern; an assignment would convert the integer's value instead.
    memcpy(&f, &bits, sizeof f);
    return f;
}

void zq_file::readAll(void* buffer, unsigned length) {
    auto* p = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    while (done < length) {
        int got = read(p + done, length - done);
        // The end of the stream counts as an error too; otherwise a read of 0 would repeat for
        // ever.
        if (got <= 0) {
            ZQ_ERROR("readAll error");
            return;
        }
        done += static_cast<unsigned>(got);
    }
}

int zq_file::write_8(uint8_t value) {
    return write(&value, 1);
}

int zq_file::write_16(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return write(b, 2);
}

int zq_file::write_32(uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return write(b, 4);
}
