// Gap lists in their stored form come from files on disk. A read stays within
// the bytes, keeps only real ranges, and what it read writes back to exactly
// the bytes it consumed; the edits that follow (driven by the bytes left)
// must cope with whatever overlapping gaps a file handed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/gaps/Gap.h"
#include "client/gaps/GapList.h"
#include "fuzz/FuzzSupport.h"

namespace {

int32_t offsetAt(const uint8_t* p) {
    // Small offsets, so that the edits meet the stored gaps.
    return static_cast<int32_t>((p[0] | p[1] << 8) % 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    GapList gaps;
    const bool whole = gaps.fromBytes(&in);
    const int consumed = in.tell();
    LLNode* cursor = nullptr;
    int count = 0;
    while (void* v = LL::iterate(gaps.getList(), &cursor)) {
        Gap* g = static_cast<Gap*>(v);
        if (g->start < 0 || g->end <= g->start) {
            std::abort();
        }
        count++;
    }
    if (whole) {
        fuzzsupport::OutFile out;
        if (!gaps.toBytes(&out.file) || out.file.size() != consumed ||
            gaps.byteSize() != consumed ||
            std::memcmp(out.file.get_buffer(), data, static_cast<size_t>(consumed)) != 0) {
            std::abort();
        }
    } else if (count > 0 && consumed < 2 + 8 * count) {
        std::abort();
    }
    // The rest of the input drives edits: one op byte and two offsets each.
    const uint8_t* p = data + consumed;
    size_t left = size - static_cast<size_t>(consumed);
    for (; left >= 5; p += 5, left -= 5) {
        int32_t a = offsetAt(p + 1), b = offsetAt(p + 3);
        if (b < a) {
            int32_t t = a;
            a = b;
            b = t;
        }
        switch (p[0] % 4) {
            case 0:
                gaps.fill(a, b);
                break;
            case 1:
                gaps.addGap(a, b);
                break;
            case 2:
                gaps.invert(4096);
                break;
            default:
                gaps.overlaps(a, b);
                break;
        }
    }
    return 0;
}
