// The framework's list: a singly linked ring of untyped, non-null pointers.
// The list owns its nodes, never the values it points to: clearing or deleting
// a list leaves the values alone.
#pragma once

#include "framework/containers/LLNode.h"

class LL {
public:
    // Predicate for sort: true when a may stand before b. It must answer true
    // for a value compared with itself (see sort).
    using Before = bool (*)(void* a, void* b);

    LL();
    // Deletes the nodes, not the values.
    virtual ~LL();
    LL(const LL&) = delete;
    LL& operator=(const LL&) = delete;

    // Appends value; a null value is ignored. Constant time.
    virtual void add(void* value);
    // Prepends value; a null value is ignored.
    virtual void addFirst(void* value);
    // Adds value unless the list already holds it; true when added. Calls the
    // virtual contains and add, so the overrides of a derived list apply; not
    // atomic in a locked list.
    virtual bool addUnique(void* value);
    // Replaces the value at index (0-based); with no node at index (negative or
    // past the end) appends through add. A null value is ignored.
    virtual void set(int index, void* value);
    // Inserts value so that it stands at index; a negative index or one past
    // the end appends through add. A null value is ignored.
    virtual void insert(int index, void* value);
    // Unlinks the first node holding exactly value; false when there is none.
    virtual bool remove(void* value);
    // Unlinks the node at index and returns its value; null (and no change)
    // when there is no such node.
    virtual void* removeAt(int index);
    // Deletes every node; the list is empty.
    virtual void clear();
    // Number of values, counted by walking.
    virtual int count();
    // The value at index, or null when index is negative or not below count.
    virtual void* get(int index);
    // Unlinks the node after node (null: the first node) and returns node
    // (null: the head position) so that an iteration can go on from it;
    // returns null and changes nothing when nothing follows.
    virtual LLNode* removeNext(LLNode* node);
    // True when some node holds exactly value.
    virtual bool contains(void* value);
    // Adds (virtual add) every value of other, in order; null is ignored. The
    // values are taken as other holds them at the start of the call, so a list
    // may be added to itself.
    virtual void addList(LL* other);
    // Removes (virtual remove) every value of other, in order; null is ignored.
    virtual void removeList(LL* other);
    // In-place insertion sort. Among values that before puts ahead of each
    // other both ways, the one that stood later ends up first.
    virtual void sort(Before before);
    // Random permutation drawn with rand(), through the virtual clear and add.
    virtual void shuffle();

    // The first value, or null when the list is empty.
    void* first();
    // Inserts value after node (null or the head position: at the front);
    // the new node becomes the last when node was. A null value is ignored.
    void insertAfter(LLNode* node, void* value);
    // One step of a walk. Start with a null cursor; each call moves the cursor
    // to the next node and returns its value. At the end it returns null and
    // leaves the cursor on the head position, from which the next call starts
    // again at the first value. To remove while walking, keep the cursor as it
    // stood before the step that returned the value, call removeNext with it
    // and go on with the cursor it returns.
    static void* iterate(LL* list, LLNode** cursor);

protected:
    // The head position: value always null, next the first node (or head_
    // itself when empty). The last node's next is &head_.
    LLNode head_;
    // The last node, or &head_ when the list is empty.
    LLNode* last_;

    // The node before the one at index, or null when index names no node.
    LLNode* nodeBefore(int index);
    // The same random permutation as shuffle, written into the existing
    // nodes without any virtual call: for a list that holds its own lock.
    void permuteValues();
};
