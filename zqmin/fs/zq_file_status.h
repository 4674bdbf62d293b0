// zq_file_status: what the file system says about one file.
#pragma once

#include <cstdint>

struct zq_file_status {
    int modified = 0;  // seconds since the epoch
    int accessed = 0;
    int changed = 0;
    int is_directory = 0;
    // The size in the 32-bit form that records and messages carry; it is cut
    // for files of 2^31 bytes or more, so callers that must refuse those read
    // size64.
    int32_t size = 0;
    int64_t size64 = 0;
};
