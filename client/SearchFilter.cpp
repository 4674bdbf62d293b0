#include "client/SearchFilter.h"

// The body comes later, with the search-result filter.

bool SearchFilter::load(const char*) {
    return false;
}
