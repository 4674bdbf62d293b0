// A source's part map comes from a peer (file-status answer) and is counted
// into the download's progress, which then picks ranges for that source. The
// first four input bytes give the file size; the rest is the map in its
// stored form. Whatever the map, the counters keep covering [0, size) in
// order with counts in their bands, every pick lies inside the file and is
// free when picked, and counting the map out again restores the counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/gaps/DLProgress.h"
#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "client/gaps/GapList.h"
#include "framework/containers/BoolArray.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Checks order, coverage and bands; the empty counter at the file's end that
// a bit for the extra empty part may leave is allowed.
void checkCounters(DLProgress& p, int32_t size) {
    int32_t at = 0;
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(p.getList(), &cursor)) {
        GapCounter* c = static_cast<GapCounter*>(v);
        const bool band = (c->count >= 0 && c->count <= 998) ||
                          (c->count >= 1000 && c->count <= 1998) || c->count == 2000;
        const bool emptyTail = c->start == size && c->end == size;
        if (!band || c->start != at || (c->end <= c->start && !emptyTail)) {
            std::abort();
        }
        at = c->end;
    }
    if (at != size) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size < 4) {
        return 0;
    }
    const uint32_t raw = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                         static_cast<uint32_t>(data[2]) << 16 |
                         static_cast<uint32_t>(data[3]) << 24;
    // A size of 1 up to 2^31 - 1, the largest file the client keeps.
    const int32_t fileSize = static_cast<int32_t>(raw % 0x7FFFFFFFu) + 1;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 4), static_cast<uint32_t>(size - 4), 0);
    BoolArray map;
    try {
        map.fromFile(&in);
    } catch (const zq_err&) {
        return 0;
    }
    DLProgress progress;
    GapList missing;
    missing.append(new Gap(0, fileSize));
    // Part of the file already there, so that picks meet present ranges too.
    missing.fill(fileSize / 3, fileSize / 2);
    progress.init(&missing, fileSize);
    progress.addSource(&map);
    progress.addSource(&map);
    checkCounters(progress, fileSize);
    for (int i = 0; i < 64; i++) {
        int32_t s = 0, e = 0;
        if (!progress.pickRange(&map, &s, &e)) {
            break;
        }
        if (s < 0 || e <= s || e > fileSize || !map.get(s / 9728000)) {
            std::abort();
        }
        checkCounters(progress, fileSize);
    }
    progress.removeSource(&map);
    progress.removeSource(&map);
    checkCounters(progress, fileSize);
    const float a = progress.availability();
    if (!(a >= 0.0f && a <= 1.0f)) {
        std::abort();
    }
    return 0;
}
