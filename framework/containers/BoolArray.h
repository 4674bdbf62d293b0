// BoolArray: a plain array of bits with a count: the part maps of downloads
// (which parts a source has, which parts of a partial file are verified) and
// the value of a bit-array tag. Bit i is bit i % 8 of byte i / 8, least
// significant bit first; the buffer always has count / 8 + 1 bytes, so a count
// that is a multiple of 8 still has one spare byte.
//
// Stored form, in files and messages alike: u16 count, then, when the count is
// not 0, the count / 8 + 1 bytes of the buffer.
#pragma once

#include <memory>

class zq_file;

class BoolArray {
public:
    // The most bits the stored form can hold: its count has 16 bits.
    static constexpr int maxStoredBits = 65535;

    // Count 0, no buffer.
    BoolArray();
    // Count n, a zero-filled buffer of n / 8 + 1 bytes (one byte also for 0).
    // A negative n counts as 0.
    explicit BoolArray(int n);
    ~BoolArray();
    // Copies go through copy(); a move leaves the source empty (count 0).
    BoolArray(const BoolArray&) = delete;
    BoolArray& operator=(const BoolArray&) = delete;
    BoolArray(BoolArray&& other) noexcept;
    BoolArray& operator=(BoolArray&& other) noexcept;

    // Frees the buffer and allocates a zero-filled one of n / 8 + 1 bytes, or
    // none when n is 0 (a negative n counts as 0). All bits are clear.
    void setSize(int n);
    // Takes the size and bits of other; with null, clears every bit and keeps
    // the size.
    void copy(const BoolArray* other);

    // Bit i; false for an index outside 0..count - 1 (maps come from peers).
    bool get(int i) const;
    // Sets bit i to v; an index outside 0..count - 1 does nothing.
    void set(int i, bool v);
    // Fills all count / 8 + 1 bytes with 0xFF or 0x00 (unused bits included);
    // nothing when the count is 0.
    void setAll(bool v);

    int size() const { return count; }
    unsigned char* data() { return bits.get(); }
    const unsigned char* data() const { return bits.get(); }

    // '1' or '0' per bit in bit order, then a terminating zero; buffer must
    // hold count + 1 bytes. Returns buffer.
    char* toString(char* buffer) const;

    // Writes the stored form. False when the count does not fit the form (more
    // than maxStoredBits; nothing is written) or a write comes up short.
    bool toFile(zq_file* file) const;
    // Reads the stored form in place of the present bits. Input that ends
    // early raises the base library's read error and leaves the array as it
    // was. The count is at most 65,535, so a read claims at most 8,192 bytes.
    void fromFile(zq_file* file);
    // The size of the stored form: 2 when the count is 0, else count / 8 + 3.
    int diskSize() const;

private:
    int byteCount() const { return count / 8 + 1; }

    int count;
    std::unique_ptr<unsigned char[]> bits;
};
