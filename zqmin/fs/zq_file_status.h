// zq_file_status: what the file system says about one file.
#pragma once

#include <cstdint>

struct zq_file_status {
    int modified = 0;  // seconds since the epoch
    int accessed = 0;
    int changed = 0;
    int is_directory = 0;
    // Set for a regular file: the only kind whose bytes can be shared.
    int is_regular = 0;
    // Set only by zq_get_link_status, for an entry that is a symbolic link.
    int is_link = 0;
    // The size in the 32-bit form that records and messages carry; it is cut
    // for files of 2^31 bytes or more, so callers that must refuse those read
    // size64.
    int32_t size = 0;
    int64_t size64 = 0;
    // Which file this is: two names of one file have the same pair.
    uint64_t device = 0;
    uint64_t inode = 0;
};
