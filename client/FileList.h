// FileList: a record list of FileMeta.
#pragma once

#include "framework/MetaList.h"

class FileList : public MetaList {
public:
    // A new, empty FileMeta.
    Meta* newMeta() override;
};
