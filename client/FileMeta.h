// FileMeta: the record of one file (hash, part hashes, path and tags).
#pragma once

#include "framework/Meta.h"

class FileMeta : public Meta {
public:
    FileMeta();
    ~FileMeta() override;
};
