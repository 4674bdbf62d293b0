#include "client/PartialList.h"

// Reading and writing the description files come later, with partial files.

PartialList::~PartialList() {
    deleteAll();
}

bool PartialList::save(const char*) {
    return true;
}

bool PartialList::load(const char*) {
    return true;
}

void PartialList::resumeAll() {
    deleteAll();
}
