#include "framework/MD4Hash.h"

#include <cstring>
#include <vector>

#include "framework/MD4.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "zqmin/file/zq_file.h"

namespace {

// Reads until length bytes have arrived or the stream ends. Returns the count
// read, or -1 when a read fails.
int readFull(zq_file* file, unsigned char* buffer, unsigned length) {
    // A single read may return fewer bytes than asked, so a result below length means the stream
    // ended, not that a read came up short.
    unsigned got = 0;
    while (got < length) {
        const int n = file->read(buffer + got, length - got);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<unsigned>(n);
    }
    return static_cast<int>(got);
}

// Gives 0 to 15, or -1 for any other character, the terminator included: '7' gives 7, 'b' and 'B'
// give 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

MD4Hash::MD4Hash() {
    std::memset(bytes, 0, sizeof(bytes));
}

void MD4Hash::set(const MD4Hash* other) {
    if (other != nullptr) {
        std::memcpy(bytes, other->bytes, sizeof(bytes));
    }
}

bool MD4Hash::operator==(const MD4Hash& other) const {
    return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

std::unique_ptr<char[]> MD4Hash::toString() const {
    static const char digits[] = "0123456789abcdef";
    auto text = std::make_unique<char[]>(33);
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    text[32] = '\0';
    return text;
}

bool MD4Hash::fromString(const char* text) {
    // The exact length keeps each index up to 31 in the loop below inside the text.
    if (text == nullptr || std::strlen(text) != 32) {
        return false;
    }
    // Digits are collected aside so that a bad character late in the text cannot leave half a new
    // digest behind.
    unsigned char parsed[16];
    for (int i = 0; i < 16; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // For the pair "7b", high is 7 and low is 11, so the byte is 7 * 16 + 11 = 123.
        parsed[i] = static_cast<unsigned char>(high << 4 | low);
    }
    std::memcpy(bytes, parsed, sizeof(bytes));
    return true;
}

// For callers hashing a single part; hashFile passes its own block instead, to reuse one
// allocation for all parts.
MD4Hash::PartEnd MD4Hash::hashPart(zq_file* file, int blocksPerPart) {
    auto block = std::make_unique<unsigned char[]>(blockSize);
    return hashPart(file, blocksPerPart, block.get());
}

MD4Hash::PartEnd MD4Hash::hashPart(zq_file* file, int blocksPerPart, unsigned char* block,
                                   const std::function<bool()>* keepGoing) {
    if (blocksPerPart < 1) {
        return PartEnd::failed;
    }
    MD4Context context;
    md4Init(&context);
    PartEnd end = PartEnd::more;
    for (int blocks = 0; blocks < blocksPerPart; ++blocks) {
        if (keepGoing != nullptr && !(*keepGoing)()) {
            return PartEnd::failed;
        }
        // A block is filled whole, whatever the stream hands out per read, so
        // that the parts fall where every other client puts them.
        const int n = readFull(file, block, blockSize);
        if (n < 0) {
            return PartEnd::failed;
        }
        md4Update(&context, block, static_cast<size_t>(n));
        if (n < blockSize) {
            end = PartEnd::last;
            break;
        }
    }
    md4Final(bytes, &context);
    return end;
}

bool MD4Hash::hashFile(const char* path, int blocksPerPart, LL* parts) {
    std::unique_ptr<zq_file> file(zq_open_file(path, ZQ_READ));
    if (!file) {
        return false;
    }
    return hashFile(file.get(), blocksPerPart, parts, [] { return true; });
}

bool MD4Hash::hashFile(zq_file* file, int blocksPerPart, LL* parts,
                       const std::function<bool()>& keepGoing) {
    if (file == nullptr) {
        return false;
    }
    auto block = std::make_unique<unsigned char[]>(blockSize);
    std::vector<std::unique_ptr<MD4Hash>> digests;
    for (;;) {
        auto part = std::make_unique<MD4Hash>();
        const PartEnd end = part->hashPart(file, blocksPerPart, block.get(), &keepGoing);
        if (end == PartEnd::failed) {
            // A digest of what could be read would be a wrong hash reported
            // as right, and a good download would be judged corrupt.
            return false;
        }
        digests.push_back(std::move(part));
        if (end == PartEnd::last) {
            break;
        }
    }
    if (digests.size() == 1) {
        // A file of one part is known by that part's digest alone.
        set(digests.front().get());
        return true;
    }
    MD4Context context;
    md4Init(&context);
    for (auto& part : digests) {
        md4Update(&context, part->bytes, sizeof(part->bytes));
    }
    md4Final(bytes, &context);
    for (auto& part : digests) {
        parts->add(part.release());
    }
    return true;
}

bool MD4Hash::compute(zq_file* file, unsigned start, unsigned end) {
    return compute(file, start, end, [] { return true; });
}

bool MD4Hash::compute(zq_file* file, unsigned start, unsigned end,
                      const std::function<bool()>& keepGoing) {
    if (end < start) {
        return false;
    }
    if (static_cast<unsigned>(file->seek(start)) != start) {
        if (globalUI != nullptr) {
            globalUI->debug("MD4Hash::compute couldn't seek\n");
        }
        return false;
    }
    auto block = std::make_unique<unsigned char[]>(blockSize);
    MD4Context context;
    md4Init(&context);
    unsigned left = end - start;
    while (left > 0) {
        if (!keepGoing()) {
            return false;
        }
        const unsigned want = left < static_cast<unsigned>(blockSize) ? left : blockSize;
        if (readFull(file, block.get(), want) != static_cast<int>(want)) {
            return false;
        }
        md4Update(&context, block.get(), want);
        left -= want;
    }
    md4Final(bytes, &context);
    return true;
}
