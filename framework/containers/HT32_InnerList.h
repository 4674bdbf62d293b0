// The values of one key of a HashTable32: a list of untyped pointers that the
// table does not own, carrying its key.
#pragma once

#include <cstdint>

#include "framework/containers/LL.h"

class HT32_InnerList : public LL {
public:
    HT32_InnerList() = default;

    // A new, empty list of the same class; the table clones its prototype
    // this way, so a table may hold inner lists of a subclass.
    virtual HT32_InnerList* newInstance();

    uint32_t key = 0;
};
