// The values of one key of a HashTableMD4: a list of untyped pointers that
// the table does not own, carrying its digest.
#pragma once

#include "framework/MD4Hash.h"
#include "framework/containers/LL.h"

class HTMD4_InnerList : public LL {
public:
    HTMD4_InnerList() = default;

    // A new, empty list of the same class; the table clones its prototype
    // this way, so a table may hold inner lists of a subclass.
    virtual HTMD4_InnerList* newInstance();

    // Sixteen zero bytes until the table sets it.
    MD4Hash key;
};
