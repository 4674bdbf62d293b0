/*
 * Applies a count change to part of a file by splitting the counters that the range cuts, adding
 * the delta to the pieces inside and joining equal neighbours again. addRange drives this under a
 * single hold of the lock: step handles one counter per call, then join tidies the list. init has
 * to come first, because changes are cut to the size it stores.
 */
#include "client/gaps/GapCounterList.h"

#include "client/gaps/Gap.h"
#include "client/gaps/GapCounter.h"
#include "framework/UIInterface.h"

namespace {

GapCounter* counterOf(void* value) {
    return static_cast<GapCounter*>(value);
}

}  // namespace

GapCounterList::~GapCounterList() {
    clearUnlocked();
}

void GapCounterList::clearUnlocked() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&counters, &cursor)) {
        delete counterOf(value);
    }
    counters.clearUnlocked();
}

void GapCounterList::init(int32_t newSize) {
    // Called on a filled list, this would lay a second counter over the same bytes, and step
    // changes only the first one it finds; DLProgress::init therefore clears beforehand.
    LLsafe::Held held(&counters);
    counters.addUnlocked(new GapCounter(0, newSize, 0));
    size = newSize;
}

void GapCounterList::clear() {
    LLsafe::Held held(&counters);
    clearUnlocked();
}

void GapCounterList::copyTo(GapCounterList* other) {
    // The lock is not recursive: other's locked append would wait on the
    // lock this list already holds.
    if (other == this) {
        return;
    }
    // Only counters are copied: other keeps its own size, and its addRange goes on cutting to
    // that.
    LLsafe::Held held(&counters);
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&counters, &cursor)) {
        other->counters.add(new GapCounter(*counterOf(value)));
    }
}

void GapCounterList::addRange(int32_t start, int32_t end, int32_t delta) {
    if (end > size) {
        end = size;
    }
    if (start > end) {
        return;
    }
    LLsafe::Held held(&counters);
    // Each true answer has moved start to the end of the counter just changed. With (0-100) 0 and
    // (100-200) 0, +1 over 50-150 takes two steps, and join then leaves (0-50) 0, (50-150) 1,
    // (150-200) 0.
    while (end != 0 && step(&start, end, delta)) {
    }
    join();
}

bool GapCounterList::step(int32_t* start, int32_t end, int32_t delta) {
    LLNode* cursor = nullptr;
    GapCounter* c = nullptr;
    while (void* value = LL::iterate(&counters, &cursor)) {
        GapCounter* candidate = counterOf(value);
        if (candidate->start <= *start && *start < candidate->end) {
            c = candidate;
            break;
        }
    }
    if (c == nullptr) {
        // Past the covered range (or an empty list): only a gain is kept.
        if (delta > 0) {
            counters.addUnlocked(new GapCounter(*start, end, delta));
        }
        return false;
    }
    if (c->start == *start) {
        if (end < c->end) {
            // The tail is created before c is shortened and changed, since it needs c's old end
            // and count.
            counters.insertAfter(cursor, new GapCounter(end, c->end, c->count));
            c->end = end;
            c->add(delta);
            return false;
        }
        c->add(delta);
        if (end == c->end) {
            return false;
        }
        *start = c->end;
        return true;
    }
    // Both new pieces go in directly after c, so the tail is inserted first and the changed piece
    // then lands in front of it, keeping position order.
    const int32_t oldEnd = c->end;
    if (end < oldEnd) {
        counters.insertAfter(cursor, new GapCounter(end, oldEnd, c->count));
    }
    GapCounter* changed = new GapCounter(*start, end < oldEnd ? end : oldEnd, c->count);
    changed->add(delta);
    counters.insertAfter(cursor, changed);
    c->end = *start;
    if (end <= oldEnd) {
        return false;
    }
    *start = oldEnd;
    return true;
}

void GapCounterList::join() {
    LLNode* node = nullptr;
    LLNode* cursor = nullptr;
    if (LL::iterate(&counters, &cursor) == nullptr) {
        return;
    }
    // The walk needs the node itself, to unlink its successor.
    node = cursor;
    // node->next->value is null at the list's end (the sentinel).
    while (void* nextValue = node->next->value) {
        GapCounter* a = counterOf(node->value);
        GapCounter* b = counterOf(nextValue);
        if (a->count == b->count && a->end == b->start) {
            a->end = b->end;
            counters.LL::removeNext(node);
            delete b;
            // node stays put after a join, so a run of three or more equal counters collapses into
            // one.
            continue;
        }
        node = node->next;
    }
}

void GapCounterList::incrementGap(const Gap& gap) {
    addRange(gap.start, gap.end, 1);
}

// Not always the inverse of incrementGap: GapCounter::add leaves a count of 0 at 0 and 2000 at
// 2000.
void GapCounterList::decrementGap(const Gap& gap) {
    addRange(gap.start, gap.end, -1);
}

void GapCounterList::print() {
    LLsafe::Held held(&counters);
    globalUI->println("#   (start- end)   count");
    int position = 1;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&counters, &cursor)) {
        GapCounter* c = counterOf(value);
        globalUI->println("(%d) (%d-%d) %d", position++, c->start, c->end, c->count);
    }
}

float GapCounterList::availability() {
    LLsafe::Held held(&counters);
    // Read once, so the check and the division use the same value.
    const int32_t total = size;
    // Before init there is no file to speak of (and nothing to divide by).
    if (total <= 0) {
        return 0;
    }
    int64_t unoffered = 0;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&counters, &cursor)) {
        GapCounter* c = counterOf(value);
        if (c->count == 0) {
            unoffered += static_cast<int64_t>(c->end) - c->start;
        }
    }
    // With size 100 and only 0-25 at count 0, this gives 75 / 100 = 0.75.
    return static_cast<float>(static_cast<int64_t>(total) - unoffered) / static_cast<float>(total);
}
