#include "client/gaps/GapList.h"

#include <vector>

#include "client/gaps/Gap.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"

namespace {

Gap* gapOf(void* value) {
    return static_cast<Gap*>(value);
}

void putU32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Reads exactly length bytes; false when the stream ends or fails first.
bool readExactly(zq_file* file, uint8_t* buffer, unsigned length) {
    unsigned got = 0;
    while (got < length) {
        int n = file->read(buffer + got, length - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<unsigned>(n);
    }
    return true;
}

}  // namespace

GapList::~GapList() {
    clearUnlocked();
}

void GapList::clearUnlocked() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        delete gapOf(value);
    }
    gaps.clear();
}

void GapList::append(Gap* gap) {
    gaps.add(gap);
}

void GapList::addGap(int32_t start, int32_t end) {
    zq_lock guard(&mutex);
    Gap* merged = nullptr;
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        Gap* g = gapOf(value);
        if (g->start <= start && g->end >= end) {
            // Already missing. A gap merged on the way lies inside g too.
            if (merged != nullptr) {
                gaps.remove(merged);
                delete merged;
            }
            return;
        }
        bool drop = false;
        if (g->start <= start && start <= g->end) {
            if (merged == nullptr) {
                g->end = end;
                start = g->start;
                merged = g;
            } else {
                merged->start = g->start;
                drop = true;
            }
        } else if (g->start <= end && end <= g->end) {
            if (merged == nullptr) {
                g->start = start;
                end = g->end;
                merged = g;
            } else {
                merged->end = g->end;
                drop = true;
            }
        } else if (start <= g->start && g->end <= end) {
            if (merged == nullptr) {
                g->start = start;
                g->end = end;
                merged = g;
            } else {
                drop = true;
            }
        }
        if (drop) {
            cursor = gaps.removeNext(before);
            delete g;
            continue;
        }
        before = cursor;
    }
    if (merged == nullptr) {
        gaps.add(new Gap(start, end));
    }
}

void GapList::fill(int32_t start, int32_t end) {
    zq_lock guard(&mutex);
    fillUnlocked(start, end);
}

void GapList::fillUnlocked(int32_t start, int32_t end) {
    // One walk gives the same result as restarting from the head after each
    // deleted gap: the gaps already passed no longer meet the range.
    LLNode* before = nullptr;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        Gap* g = gapOf(value);
        if (start <= g->start && g->start < end) {
            g->start = end;
            if (g->start >= g->end) {
                cursor = gaps.removeNext(before);
                delete g;
                continue;
            }
        } else if (g->start < start && start < g->end) {
            if (g->end < end) {
                g->end = start;
            } else {
                if (g->end > end) {
                    gaps.add(new Gap(end, g->end));
                }
                g->end = start;
                return;
            }
        }
        before = cursor;
    }
}

bool GapList::overlaps(int32_t start, int32_t end) {
    zq_lock guard(&mutex);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        Gap* g = gapOf(value);
        if ((g->start <= start && start < g->end) || (g->start < end && end <= g->end) ||
            (start <= g->start && g->end <= end)) {
            return true;
        }
    }
    return false;
}

void GapList::firstOverlap(int32_t start, int32_t end, Gap* out) {
    zq_lock guard(&mutex);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        Gap* g = gapOf(value);
        if ((g->start <= start && start < g->end) || (g->start < end && end <= g->end)) {
            out->start = start > g->start ? start : g->start;
            out->end = end < g->end ? end : g->end;
            return;
        }
    }
}

bool GapList::isEmpty() {
    zq_lock guard(&mutex);
    return gaps.first() == nullptr;
}

void GapList::clear() {
    zq_lock guard(&mutex);
    clearUnlocked();
}

void GapList::copyTo(GapList* dest) {
    zq_lock guard(&mutex);
    // Taken first, so that copying a list into itself copies each gap once.
    std::vector<Gap> copies;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        copies.push_back(*gapOf(value));
    }
    for (const Gap& g : copies) {
        dest->gaps.add(new Gap(g));
    }
}

void GapList::copyFrom(GapList* src) {
    // The mutex is not recursive: a list copied onto itself would wait for
    // ever on its own lock (and would have nothing left to copy).
    if (src == this) {
        return;
    }
    zq_lock guard(&mutex);
    clearUnlocked();
    src->copyTo(this);
}

void GapList::invert(int32_t size) {
    zq_lock guard(&mutex);
    LL old;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        old.add(value);
    }
    gaps.clear();
    gaps.add(new Gap(0, size));
    cursor = nullptr;
    while (void* value = LL::iterate(&old, &cursor)) {
        Gap* g = gapOf(value);
        fillUnlocked(g->start, g->end);
        delete g;
    }
}

void GapList::print() {
    zq_lock guard(&mutex);
    globalUI->println("\n#   (start- end)");
    int position = 1;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        Gap* g = gapOf(value);
        globalUI->println("(%d) (%d-%d)", position++, g->start, g->end);
    }
}

bool GapList::toBytes(zq_file* file) {
    zq_lock guard(&mutex);
    int count = gaps.count();
    // A count cut to 16 bits would store a shorter list, perhaps an empty one:
    // read back, the download would count as complete.
    if (count > maxStoredGaps) {
        return false;
    }
    std::vector<uint8_t> form(2 + 8 * static_cast<size_t>(count));
    form[0] = static_cast<uint8_t>(count);
    form[1] = static_cast<uint8_t>(count >> 8);
    uint8_t* out = form.data() + 2;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&gaps, &cursor)) {
        Gap* g = gapOf(value);
        putU32(out, static_cast<uint32_t>(g->start));
        putU32(out + 4, static_cast<uint32_t>(g->end));
        out += 8;
    }
    return file->write(form.data(), static_cast<unsigned>(form.size())) ==
           static_cast<int>(form.size());
}

bool GapList::fromBytes(zq_file* file) {
    zq_lock guard(&mutex);
    clearUnlocked();
    uint8_t pair[8];
    if (!readExactly(file, pair, 2)) {
        return false;
    }
    const unsigned count = static_cast<unsigned>(pair[0]) | static_cast<unsigned>(pair[1]) << 8;
    // Each pair is read only once the stream has handed over all its eight
    // bytes, so a count larger than the stream reads what is there and stops.
    for (unsigned i = 0; i < count; i++) {
        if (!readExactly(file, pair, 8)) {
            return false;
        }
        const int32_t start = static_cast<int32_t>(getU32(pair));
        const int32_t end = static_cast<int32_t>(getU32(pair + 4));
        // Offsets of 2^31 and more are not positions of a file the client
        // keeps, and an empty or reversed range would never be filled.
        if (start < 0 || end <= start) {
            return false;
        }
        gaps.add(new Gap(start, end));
    }
    return true;
}

int GapList::byteSize() {
    zq_lock guard(&mutex);
    return 8 * gaps.count() + 2;
}
