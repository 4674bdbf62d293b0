// One element of a list (LL). A node in a list always holds a non-null value;
// the list's own sentinel node holds null, which is how a walk finds the end.
#pragma once

struct LLNode {
    void* value = nullptr;
    LLNode* next = nullptr;
};
