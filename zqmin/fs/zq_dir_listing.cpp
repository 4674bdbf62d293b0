/*
 * Preallocates the listing's arrays, so smaller directories fill them without reallocation.
 */
#include "zqmin/fs/zq_dir_listing.h"

zq_dir_listing::zq_dir_listing() {
    files.reserve(256);
    subdirectories.reserve(256);
    statuses.reserve(256);
}
