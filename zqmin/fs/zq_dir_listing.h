// zq_dir_listing: the entries of one directory, split into files and
// subdirectories ("." and ".." included), with a status per file when asked.
#pragma once

#include <vector>

#include "zqmin/fs/zq_file_status.h"
#include "zqmin/string/zq_str.h"

class zq_dir_listing {
public:
    // Reserves room for 256 entries in each array.
    zq_dir_listing();

    std::vector<zq_str> files;
    std::vector<zq_str> subdirectories;
    // One per entry of files, same order; filled only for a listing asked for
    // with statuses.
    std::vector<zq_file_status> statuses;
};
