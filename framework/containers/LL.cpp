/*
 * Implements the list as a ring through an embedded sentinel, head_, whose null value ends walks.
 * Insertions go through insertAfter and single removals through removeNext, and these two keep
 * last_ correct; clear and sort relink nodes directly and restore it themselves. Since links run
 * one way, positions are handled as the node before the wanted one. Bulk operations first copy the
 * values out, so changing the list cannot disturb their walk.
 */
#include "framework/containers/LL.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "zqmin/zq_error.h"

namespace {

// Nodes come from the base library's allocator, so that running out of
// memory is its "out of memory" error, which thread loops catch.
LLNode* newNode(void* value, LLNode* next) {
    LLNode* node = new (zq_malloc(sizeof(LLNode))) LLNode;
    node->value = value;
    node->next = next;
    return node;
}

// Counterpart of newNode: memory from zq_malloc must go back through zq_free, so plain delete must
// not be used on nodes.
void freeNode(LLNode* node) {
    node->~LLNode();
    zq_free(node);
}

// The values of list in order, taken before a bulk operation changes
// anything (the list may be the one being changed).
std::vector<void*> valuesOf(LL* list) {
    std::vector<void*> values;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        values.push_back(value);
    }
    return values;
}

}  // namespace

LL::LL() : last_(&head_) {
    head_.next = &head_;
}

LL::~LL() {
    LL::clear();
}

void LL::add(void* value) {
    if (value == nullptr) {
        return;
    }
    insertAfter(last_, value);
}

void LL::addFirst(void* value) {
    if (value == nullptr) {
        return;
    }
    insertAfter(&head_, value);
}

bool LL::addUnique(void* value) {
    if (contains(value)) {
        return false;
    }
    add(value);
    return true;
}

// Returns the predecessor because unlinking or inserting has to change its next. With values A B,
// index 1 gives A's node and index 2 gives null, as nothing follows B.
LLNode* LL::nodeBefore(int index) {
    if (index < 0) {
        return nullptr;
    }
    LLNode* before = &head_;
    for (int i = 0; i < index; i++) {
        before = before->next;
        if (before == &head_) {
            return nullptr;
        }
    }
    return before->next == &head_ ? nullptr : before;
}

void LL::set(int index, void* value) {
    if (value == nullptr) {
        return;
    }
    LLNode* before = nodeBefore(index);
    if (before == nullptr) {
        add(value);
        return;
    }
    before->next->value = value;
}

void LL::insert(int index, void* value) {
    if (value == nullptr) {
        return;
    }
    // On an empty list nodeBefore(0) is null, so without this case index 0 would take the append
    // path through the virtual add.
    if (index == 0) {
        insertAfter(&head_, value);
        return;
    }
    LLNode* before = nodeBefore(index);
    if (before == nullptr) {
        add(value);
        return;
    }
    insertAfter(before, value);
}

bool LL::remove(void* value) {
    for (LLNode* before = &head_; before->next != &head_; before = before->next) {
        if (before->next->value == value) {
            LL::removeNext(before);
            return true;
        }
    }
    return false;
}

void* LL::removeAt(int index) {
    LLNode* before = nodeBefore(index);
    if (before == nullptr) {
        return nullptr;
    }
    // The value is read first because removeNext frees the node that holds it.
    void* value = before->next->value;
    LL::removeNext(before);
    return value;
}

void LL::clear() {
    LLNode* node = head_.next;
    while (node != &head_) {
        // The link must be saved before the node is freed.
        LLNode* next = node->next;
        freeNode(node);
        node = next;
    }
    head_.next = &head_;
    last_ = &head_;
}

int LL::count() {
    int n = 0;
    for (LLNode* node = head_.next; node != &head_; node = node->next) {
        n++;
    }
    return n;
}

void* LL::get(int index) {
    LLNode* before = nodeBefore(index);
    return before == nullptr ? nullptr : before->next->value;
}

LLNode* LL::removeNext(LLNode* node) {
    if (node == nullptr) {
        node = &head_;
    }
    LLNode* gone = node->next;
    if (gone == &head_) {
        return nullptr;
    }
    node->next = gone->next;
    // When the last node goes, last_ steps back to its predecessor (head_ if the list is now
    // empty); otherwise the next add would write into the freed node.
    if (gone == last_) {
        last_ = node;
    }
    freeNode(gone);
    return node;
}

bool LL::contains(void* value) {
    for (LLNode* node = head_.next; node != &head_; node = node->next) {
        if (node->value == value) {
            return true;
        }
    }
    return false;
}

void LL::addList(LL* other) {
    if (other == nullptr) {
        return;
    }
    for (void* value : valuesOf(other)) {
        add(value);
    }
}

void LL::removeList(LL* other) {
    if (other == nullptr) {
        return;
    }
    for (void* value : valuesOf(other)) {
        remove(value);
    }
}

// Grows a sorted prefix from head to prefixLast by taking x, the node after it, and placing x
// ahead of the first prefix value it may precede. With 2 1 3 and a <= b, 1 moves in front of 2,
// then 3 passes both and becomes the new prefixLast. Input already in order costs the most, as
// each x is compared with the whole prefix. head_.next is updated only at the end, so before must
// not use this list meanwhile.
void LL::sort(Before before) {
    LLNode* head = head_.next;
    if (head == &head_) {
        return;
    }
    LLNode* prefixLast = head;
    for (;;) {
        LLNode* x = prefixLast->next;
        if (x == &head_) {
            break;
        }
        // Moving x to the front leaves prefixLast in place, since its next is already the
        // following unsorted node.
        if (before(x->value, head->value)) {
            prefixLast->next = x->next;
            x->next = head;
            head = x;
            continue;
        }
        // The scan stops at x at the latest: before(x, x) holds.
        LLNode* prev = head;
        LLNode* c = head->next;
        while (c != x && !before(x->value, c->value)) {
            prev = c;
            c = c->next;
        }
        if (c == x) {
            prefixLast = x;
        } else {
            // Unlinks x from behind the prefix and splices it between prev and c; prefixLast still
            // ends the prefix.
            prefixLast->next = x->next;
            x->next = c;
            prev->next = x;
        }
    }
    head_.next = head;
    LLNode* last = head;
    // The relinking above does not maintain last_, so it is found again by walking the ring.
    while (last->next != &head_) {
        last = last->next;
    }
    last_ = last;
}

// Draws the shuffle's order: position rand() % n taken out of the values
// left, n times over (the values are held in an array rather than a list).
static std::vector<void*> shuffled(std::vector<void*> values) {
    std::vector<void*> out;
    out.reserve(values.size());
    while (!values.empty()) {
        // If A B C are left and rand() gives 4, k is 1 and B is drawn, leaving A C for the next
        // round.
        size_t k = static_cast<size_t>(std::rand()) % values.size();
        out.push_back(values[k]);
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return out;
}

void LL::shuffle() {
    std::vector<void*> order = shuffled(valuesOf(this));
    clear();
    for (void* value : order) {
        add(value);
    }
}

// There are exactly as many drawn values as nodes, so node does not reach head_ while values
// remain. Links and last_ stay as they were.
void LL::permuteValues() {
    std::vector<void*> order = shuffled(valuesOf(this));
    LLNode* node = head_.next;
    for (void* value : order) {
        node->value = value;
        node = node->next;
    }
}

void* LL::first() {
    return head_.next->value;
}

void LL::insertAfter(LLNode* node, void* value) {
    if (value == nullptr) {
        return;
    }
    if (node == nullptr) {
        node = &head_;
    }
    // The node is created complete with its link before the ring changes, so if the allocation
    // throws, the list is untouched.
    LLNode* fresh = newNode(value, node->next);
    node->next = fresh;
    if (node == last_) {
        last_ = fresh;
    }
}

// The step reads next from the node under the cursor, so that node must still be in the list when
// the next call comes.
void* LL::iterate(LL* list, LLNode** cursor) {
    if (*cursor == nullptr) {
        *cursor = &list->head_;
    }
    *cursor = (*cursor)->next;
    return (*cursor)->value;
}
