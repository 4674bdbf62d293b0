/*
 * Packs bits into a heap buffer and moves them to and from a stream. The count and the buffer
 * change together, because byteCount() is derived from the count: the count must be set before a
 * buffer is allocated. A default-built, moved-from or zero-sized array may have no buffer, so bit
 * access checks for one as well as for the index range.
 */
#include "framework/containers/BoolArray.h"

#include <cstring>

#include "zqmin/file/zq_file.h"

BoolArray::BoolArray() : count(0) {}

// For n = 10 the buffer has 10 / 8 + 1 = 2 bytes.
BoolArray::BoolArray(int n) : count(n < 0 ? 0 : n) {
    bits = std::make_unique<unsigned char[]>(byteCount());
}

BoolArray::~BoolArray() = default;

BoolArray::BoolArray(BoolArray&& other) noexcept : count(other.count), bits(std::move(other.bits)) {
    // The move leaves other without a buffer, so its count must drop to 0 too; otherwise toFile()
    // would write from a null pointer.
    other.count = 0;
}

BoolArray& BoolArray::operator=(BoolArray&& other) noexcept {
    if (this != &other) {
        count = other.count;
        bits = std::move(other.bits);
        other.count = 0;
    }
    return *this;
}

void BoolArray::setSize(int n) {
    bits.reset();
    count = n < 0 ? 0 : n;
    if (count != 0) {
        bits = std::make_unique<unsigned char[]>(byteCount());
    }
}

void BoolArray::copy(const BoolArray* other) {
    if (other == this) {
        // setSize() below would free the very bits that are to be copied.
        return;
    }
    if (other == nullptr) {
        setAll(false);
        return;
    }
    setSize(other->count);
    if (count != 0 && other->bits) {
        std::memcpy(bits.get(), other->bits.get(), byteCount());
    }
}

bool BoolArray::get(int i) const {
    if (i < 0 || i >= count || !bits) {
        return false;
    }
    // For i = 13 this is byte 1, shifted right by 5.
    return (bits[i / 8] >> (i % 8)) & 1;
}

void BoolArray::set(int i, bool v) {
    if (i < 0 || i >= count || !bits) {
        return;
    }
    const unsigned char mask = static_cast<unsigned char>(1u << (i % 8));
    if (v) {
        bits[i / 8] |= mask;
    } else {
        bits[i / 8] &= static_cast<unsigned char>(~mask);
    }
}

void BoolArray::setAll(bool v) {
    if (count != 0 && bits) {
        std::memset(bits.get(), v ? 0xFF : 0x00, byteCount());
    }
}

char* BoolArray::toString(char* buffer) const {
    for (int i = 0; i < count; ++i) {
        buffer[i] = get(i) ? '1' : '0';
    }
    buffer[count] = '\0';
    return buffer;
}

bool BoolArray::toFile(zq_file* file) const {
    // A count cut to 16 bits would be followed by more bytes than it counts,
    // and everything after it in the stream would be misread.
    if (count > maxStoredBits) {
        return false;
    }
    if (file->write_16(static_cast<uint16_t>(count)) != 2) {
        return false;
    }
    // The one spare byte that BoolArray(0) allocates is not written, since fromFile() reads
    // nothing after a zero count.
    if (count == 0) {
        return true;
    }
    const unsigned n = static_cast<unsigned>(byteCount());
    return file->write(bits.get(), n) == static_cast<int>(n);
}

void BoolArray::fromFile(zq_file* file) {
    const int n = file->read_16();
    if (n == 0) {
        setSize(0);
        return;
    }
    // The buffer is filled before it replaces the present one, so a stream
    // that ends early leaves the array whole.
    auto fresh = std::make_unique<unsigned char[]>(n / 8 + 1);
    file->readAll(fresh.get(), static_cast<unsigned>(n / 8 + 1));
    count = n;
    bits = std::move(fresh);
}

// Two bytes of count plus the buffer: 10 bits take 2 + 2 = 4 bytes, 16 bits take 2 + 3 = 5.
int BoolArray::diskSize() const {
    return count == 0 ? 2 : count / 8 + 3;
}
