// What the index-server fuzz targets share: core events that free what they
// are handed, so that millions of inputs leave nothing behind.
#pragma once

#include "client/app/CoreUIInterface.h"
#include "client/files/FileMeta.h"

namespace fuzzsupport {

class OwningEvents : public CoreUIInterface {
public:
    void addSearchResult(FileMeta* result) override { delete result; }
};

}  // namespace fuzzsupport
