// The gap counters of a download's progress as one text, for the tests that
// compare them whole.
#pragma once

#include <string>

#include "client/gaps/DLProgress.h"
#include "client/gaps/GapCounter.h"
#include "framework/containers/LLsafe.h"

namespace gapstest {

// The ranges the counters hold, "(start,end,count)" each.
inline std::string counters(DLProgress* progress) {
    std::string out;
    LLsafe* list = progress->getList();
    list->lock();
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(list, &cursor)) {
        GapCounter* c = static_cast<GapCounter*>(value);
        out += "(" + std::to_string(c->start) + "," + std::to_string(c->end) + "," +
               std::to_string(c->count) + ")";
    }
    list->unlock();
    return out;
}

}  // namespace gapstest
