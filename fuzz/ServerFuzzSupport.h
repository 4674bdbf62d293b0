// What the index-server fuzz targets share: core events that free what they
// are handed, so that millions of inputs leave nothing behind.
#pragma once

#include "client/CoreUIInterface.h"
#include "client/FileMeta.h"

namespace fuzzsupport {

class OwningEvents : public CoreUIInterface {
public:
    void addSearchResult(FileMeta* result) override { delete result; }
};

}  // namespace fuzzsupport
